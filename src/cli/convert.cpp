/*
 * Turns the generic parse result into the typed command that the program runs. The command's name
 * selects one alternative of the variant, and the `read` overload for that type fills its members
 * through a shared Reader. The reads do not stop at a failure: the Reader keeps the first message
 * and hands out placeholder values. The result may therefore be used only after the Reader's error
 * has been checked, which the entry point does last.
 */
#include "cli/convert.hpp"

#include <type_traits>

#include "argparse/values.hpp"
#include "cli/arg_ids.hpp"

namespace ostrel::cli {
namespace {

// Reads members in table order and keeps the first failure, so each conversion below reads like
// the member list it fills.
class Reader {
 public:
  explicit Reader(argparse::Values values) : values_(std::move(values)) {}

  // The read runs before the check for a missing value, so a type mismatch is recorded first and
  // is not replaced by a "not provided" message.
  std::string text(ArgId id) { return required(id, optional_text(id)); }

  std::optional<std::string> optional_text(ArgId id) {
    // `keep` wraps an already optional value in a second optional; value_or flattens the two, so a
    // failed read looks absent here and differs only by the recorded error.
    return keep(values_.text(id.text())).value_or(std::nullopt);
  }

  path required_path(ArgId id) {
    auto value = optional_path(id);
    if (!value) note_missing(id);
    // The empty path is only a placeholder, since `note_missing` has made sure that an error is
    // set.
    return value.value_or(path());
  }

  std::optional<path> optional_path(ArgId id) {
    return keep(values_.path(id.text())).value_or(std::nullopt);
  }

  std::vector<path> paths(ArgId id) {
    return keep(values_.paths(id.text())).value_or(std::vector<path>{});
  }

  bool flag(ArgId id) { return keep(values_.flag(id.text())).value_or(false); }

  std::optional<SourceType> source(ArgId id) {
    const auto word = optional_text(id);
    if (!word) return std::nullopt;
    const auto parsed = parse_source_type(*word);
    // A word that does not parse must leave an error, because the empty result returned below
    // would otherwise pass for an absent argument.
    if (!parsed && error_.empty())
      error_ = "invalid value '" + *word + "' for '" + std::string(id.text()) + "'";
    return parsed;
  }

  // The first failure; else a declared argument that no conversion read, a defect like a
  // mismatch of types.
  std::string error() const {
    if (!error_.empty()) return error_;
    // Meaningful only once the conversion has run; before that, any declared argument would be
    // reported as never read.
    const Status all_read = values_.all_read();
    return all_read ? "" : all_read.error();
  }

 private:
  // Unwraps a result, or records its error unless an earlier one is held.
  template <class T>
  std::optional<T> keep(Result<T> r) {
    if (r) return std::move(*r);
    if (error_.empty()) error_ = r.error();
    return std::nullopt;
  }

  std::string required(ArgId id, std::optional<std::string> value) {
    if (!value) note_missing(id);
    return std::move(value).value_or("");
  }

  void note_missing(ArgId id) {
    if (error_.empty())
      error_ = "the following required argument was not provided: " + std::string(id.text());
  }

  argparse::Values values_;
  // Empty means no failure so far; each writer tests this first, which is what keeps the earliest
  // message.
  std::string error_;
};

// One conversion per command type: its members in table order, each read by its id.

cmd::Create read(std::type_identity<cmd::Create>, Reader& r) {
  // The order of the reads decides which problem is reported: with both name and owner missing,
  // the message names the name.
  CreateArgs a;
  a.name = r.text(id::kName);
  a.owner = r.text(id::kOwner);
  a.description = r.optional_text(id::kDescription);
  a.source = r.source(id::kSource);
  a.glb = r.optional_path(id::kGlb);
  a.pcb = r.optional_path(id::kPcb);
  a.sch = r.optional_path(id::kSch);
  a.pro = r.optional_path(id::kPro);
  a.usdz = r.optional_path(id::kUsdz);
  a.f3d = r.optional_path(id::kF3d);
  a.brd = r.optional_path(id::kBrd);
  a.sch_eagle = r.optional_path(id::kSchEagle);
  a.silk_top = r.optional_path(id::kSilkTop);
  a.silk_bottom = r.optional_path(id::kSilkBottom);
  a.obj = r.optional_path(id::kObj);
  a.step = r.optional_path(id::kStep);
  a.extras = r.paths(id::kExtras);
  a.no_optimize = r.flag(id::kNoOptimize);
  return {std::move(a)};
}

cmd::Optimize read(std::type_identity<cmd::Optimize>, Reader& r) {
  cmd::Optimize c;
  c.owner = r.text(id::kOwner);
  c.name = r.text(id::kName);
  c.version = r.text(id::kVersion);
  // Read as text, so this command must declare the argument as text or choice, whereas `create`
  // reads the same id as a path.
  c.glb = r.text(id::kGlb);
  return c;
}

cmd::OptimizeFusion read(std::type_identity<cmd::OptimizeFusion>, Reader& r) {
  cmd::OptimizeFusion c;
  c.owner = r.text(id::kOwner);
  c.name = r.text(id::kName);
  c.version = r.text(id::kVersion);
  c.usdz = r.optional_text(id::kUsdz);
  c.f3d = r.optional_text(id::kF3d);
  c.brd = r.optional_text(id::kBrd);
  // Required here, unlike the two silk images of `create`.
  c.silk_top = r.text(id::kSilkTop);
  return c;
}

cmd::Import read(std::type_identity<cmd::Import>, Reader& r) {
  cmd::Import c;
  c.slug = r.text(id::kSlug);
  c.owner = r.text(id::kOwner);
  c.name = r.optional_text(id::kName);
  return c;
}

// Reads nothing, so an argument declared for this command would surface as never read.
cmd::List read(std::type_identity<cmd::List>, Reader&) { return {}; }

cmd::Delete read(std::type_identity<cmd::Delete>, Reader& r) {
  cmd::Delete c;
  c.owner = r.text(id::kOwner);
  c.name = r.text(id::kName);
  return c;
}

cmd::Health read(std::type_identity<cmd::Health>, Reader&) { return {}; }

cmd::Install read(std::type_identity<cmd::Install>, Reader& r) {
  return {r.required_path(id::kBinDir)};
}

// The command type whose name is `name`, read; nothing when no command has that name.
std::optional<CliCommand> read_command(std::string_view name, Reader& r) {
  std::optional<CliCommand> result;
  // The type_identity value carries the type into the lambda and selects the `read` overload. The
  // iteration cannot stop early, so the `!result` test makes the alternatives after a match do
  // nothing.
  for_each_command([&]<class C>(std::type_identity<C> type) {
    if (!result && name == C::kName) result.emplace(std::in_place_type<C>, read(type, r));
  });
  return result;
}

}  // namespace

Result<CliCommand> to_cli_command(const argparse::Program& grammar,
                                  const argparse::Matches& matches) {
  if (matches.command.empty()) return fail("a subcommand is required but one was not provided");
  const std::string unrecognized = "the subcommand '" + matches.command + "' wasn't recognized";
  const argparse::Command* command = grammar.find(matches.command);
  if (command == nullptr) return fail(unrecognized);
  // Values refers to the command and the matches without copying them; both outlive this local
  // reader.
  Reader reader{argparse::Values(*command, matches)};
  std::optional<CliCommand> result = read_command(command->name, reader);
  // Reached when the grammar knows the name but no alternative of CliCommand carries it.
  if (!result) return fail(unrecognized);
  // Checked before returning, since after a failure the command may hold placeholders such as an
  // empty owner.
  if (std::string error = reader.error(); !error.empty()) return fail(std::move(error));
  return std::move(*result);
}

}  // namespace ostrel::cli
