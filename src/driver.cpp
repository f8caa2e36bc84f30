#include "driver.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "argparse/parser.hpp"
#include "cli/convert.hpp"
#include "cli/grammar.hpp"
#include "commands/create.hpp"
#include "commands/delete.hpp"
#include "commands/health.hpp"
#include "commands/import/import.hpp"
#include "commands/install.hpp"
#include "commands/list.hpp"
#include "commands/optimize.hpp"
#include "progress_line.hpp"
#include "status.hpp"
#include "util/environment.hpp"

namespace ostrel {
namespace {

// Help and usage errors may be coloured only on a terminal, and never under NO_COLOR.
bool colour_allowed(const Environment& environment, int fd) {
  const std::string* no_color = environment.find("NO_COLOR");
  if (no_color != nullptr && !no_color->empty()) return false;
  const std::string* term = environment.find("TERM");
  if (term != nullptr && *term == "dumb") return false;
  return isatty(fd) == 1;
}

// Help is wrapped to the width of a terminal: the one it reports, else COLUMNS; 0 (the fixed
// layout) when `fd` is no terminal or its width is unknown.
std::size_t terminal_width(const Environment& environment, int fd) {
  if (isatty(fd) != 1) return 0;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const std::string* columns = environment.find("COLUMNS");
  if (columns == nullptr) return 0;
  const std::string_view text = *columns;
  std::size_t width = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), width);
  return error == std::errc() && stop == text.data() + text.size() ? width : 0;
}

struct Dispatch {
  const api::Session& session;

  Status operator()(const cmd::Create& c) const { return run_create(session, c.args); }
  Status operator()(const cmd::Optimize& c) const {
    return queue_optimization(session, c.owner, c.name, c.version, c.glb);
  }
  Status operator()(const cmd::OptimizeFusion& c) const {
    return queue_fusion_optimization(session, c.owner, c.name, c.version, c.usdz, c.f3d, c.brd,
                                     c.silk_top);
  }
  Status operator()(const cmd::Import& c) const {
    return run_import(session, c.slug, c.owner, c.name);
  }
  Status operator()(const cmd::List&) const { return run_list(session); }
  Status operator()(const cmd::Delete& c) const { return run_delete(session, c.owner, c.name); }
  Status operator()(const cmd::Health&) const { return run_health(session); }
  Status operator()(const cmd::Install& c) const { return run_install(c.bin_dir); }
};

}  // namespace

int run(int argc, char** argv, const api::http::Settings& settings) {
  // A closed output pipe shows up as a failed write, not as a killed process.
  std::signal(SIGPIPE, SIG_IGN);

  const argparse::Program grammar = cli::build_grammar();
  const std::vector<std::string> args(argv, argv + argc);
  const Environment environment = Environment::of_process();
  const argparse::Styles styles{
      {colour_allowed(environment, STDOUT_FILENO), terminal_width(environment, STDOUT_FILENO)},
      {colour_allowed(environment, STDERR_FILENO), terminal_width(environment, STDERR_FILENO)}};

  const argparse::Outcome outcome = argparse::parse(grammar, args, styles);
  if (const auto* exit = std::get_if<argparse::Exit>(&outcome)) {
    print_plain(exit->out);
    print_diagnostic(exit->err);
    return exit->status;
  }

  const Result<CliCommand> command =
      cli::to_cli_command(grammar, std::get<argparse::Matches>(outcome));
  if (!command) {
    const std::string prog_name = argparse::program_name_from_path(args.empty() ? "" : args[0]);
    print_diagnostic(argparse::render_usage_error(nullptr, prog_name, command.error(), styles.err));
    return 2;
  }

  ProgressLine progress;
  const api::Session session{
      environment,
      settings,
      {[&progress](std::uint64_t done, std::uint64_t total) { progress.report(done, total); },
       [&progress] { progress.clear(); }},
  };
  const Status status = std::visit(Dispatch{session}, *command);
  if (!status) {
    print_error(status.error());
    return 1;
  }
  return 0;
}

}  // namespace ostrel
