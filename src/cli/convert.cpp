#include "cli/convert.hpp"

#include "argparse/values.hpp"

namespace ostrel::cli {
namespace {

// Reads members in table order and keeps the first failure, so each conversion below reads like
// the member list it fills.
class Reader {
 public:
  explicit Reader(argparse::Values values) : values_(values) {}

  std::string text(std::string_view id) { return required(id, optional_text(id)); }

  std::optional<std::string> optional_text(std::string_view id) {
    return keep(values_.text(id)).value_or(std::nullopt);
  }

  path required_path(std::string_view id) {
    auto value = keep(values_.path(id)).value_or(std::nullopt);
    if (!value) note_missing(id);
    return value.value_or(path());
  }

  std::optional<path> optional_path(std::string_view id) {
    return keep(values_.path(id)).value_or(std::nullopt);
  }

  std::vector<path> paths(std::string_view id) {
    return keep(values_.paths(id)).value_or(std::vector<path>{});
  }

  bool flag(std::string_view id) { return keep(values_.flag(id)).value_or(false); }

  std::optional<SourceType> source(std::string_view id) {
    const auto word = optional_text(id);
    if (!word) return std::nullopt;
    const auto parsed = parse_source_type(*word);
    if (!parsed && error_.empty())
      error_ = "invalid value '" + *word + "' for '" + std::string(id) + "'";
    return parsed;
  }

  const std::string& error() const { return error_; }

 private:
  template <class T>
  std::optional<T> keep(Result<T> r) {
    if (r) return std::move(*r);
    if (error_.empty()) error_ = r.error();
    return std::nullopt;
  }

  std::string required(std::string_view id, std::optional<std::string> value) {
    if (!value) note_missing(id);
    return value.value_or("");
  }

  void note_missing(std::string_view id) {
    if (error_.empty())
      error_ = "the following required argument was not provided: " + std::string(id);
  }

  argparse::Values values_;
  std::string error_;
};

CliCommand read_create(Reader& r) {
  CreateArgs a;
  a.name = r.text("name");
  a.owner = r.text("owner");
  a.description = r.optional_text("description");
  a.source = r.source("source");
  a.glb = r.optional_path("glb");
  a.pcb = r.optional_path("pcb");
  a.sch = r.optional_path("sch");
  a.pro = r.optional_path("pro");
  a.usdz = r.optional_path("usdz");
  a.f3d = r.optional_path("f3d");
  a.brd = r.optional_path("brd");
  a.sch_eagle = r.optional_path("sch-eagle");
  a.silk_top = r.optional_path("silk-top");
  a.silk_bottom = r.optional_path("silk-bottom");
  a.obj = r.optional_path("obj");
  a.step = r.optional_path("step");
  a.extras = r.paths("extras");
  a.no_optimize = r.flag("no_optimize");
  return cmd::Create{std::move(a)};
}

std::optional<CliCommand> read_command(std::string_view name, Reader& r) {
  if (name == "create") return read_create(r);
  if (name == "optimize") {
    cmd::Optimize c;
    c.owner = r.text("owner");
    c.name = r.text("name");
    c.version = r.text("version");
    c.glb = r.text("glb");
    return c;
  }
  if (name == "optimize-fusion") {
    cmd::OptimizeFusion c;
    c.owner = r.text("owner");
    c.name = r.text("name");
    c.version = r.text("version");
    c.usdz = r.optional_text("usdz");
    c.f3d = r.optional_text("f3d");
    c.brd = r.optional_text("brd");
    c.silk_top = r.text("silk-top");
    return c;
  }
  if (name == "import") {
    cmd::Import c;
    c.slug = r.text("slug");
    c.owner = r.text("owner");
    c.name = r.optional_text("name");
    return c;
  }
  if (name == "list") return cmd::List{};
  if (name == "delete") {
    cmd::Delete c;
    c.owner = r.text("owner");
    c.name = r.text("name");
    return c;
  }
  if (name == "health") return cmd::Health{};
  if (name == "install") return cmd::Install{r.required_path("bin_dir")};
  return std::nullopt;
}

}  // namespace

Result<CliCommand> to_cli_command(const argparse::Program& grammar,
                                  const argparse::Matches& matches) {
  if (matches.command.empty()) return fail("a subcommand is required but one was not provided");
  const std::string unrecognized = "the subcommand '" + matches.command + "' wasn't recognized";
  const argparse::Command* command = grammar.find(matches.command);
  if (command == nullptr) return fail(unrecognized);
  Reader reader{argparse::Values(*command, matches)};
  std::optional<CliCommand> result = read_command(command->name, reader);
  if (!result) return fail(unrecognized);
  if (!reader.error().empty()) return fail(reader.error());
  return std::move(*result);
}

}  // namespace ostrel::cli
