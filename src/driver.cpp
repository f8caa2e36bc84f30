#include "driver.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "argparse/parser.hpp"
#include "program/grammar.hpp"
#include "progress_line.hpp"
#include "status.hpp"
#include "util/environment.hpp"
#include "util/file.hpp"
#include "util/interruption.hpp"

namespace ostrel {
namespace {

// NO_COLOR, set and not empty, asks for no colour codes anywhere.
bool no_color(const Environment& environment) {
  const std::string* value = environment.find("NO_COLOR");
  return value != nullptr && !value->empty();
}

// Help and usage errors may be coloured only on a terminal, and never under NO_COLOR.
bool colour_allowed(const Environment& environment, int fd) {
  if (no_color(environment)) return false;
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

// "{command}: {what}" as an ERROR line, built without allocating: memory may just have run out.
void print_last_resort_error(const char* command, const char* what) noexcept {
  char line[1024];
  std::snprintf(line, sizeof line, "%s%s%s", command != nullptr ? command : "",
                command != nullptr ? ": " : "", what);
  print_error(line);
}

// A descriptor among 0, 1 and 2 that the caller left closed is taken by /dev/null, opened so
// that it cannot be used in the stream's direction: a write to a closed standard output still
// fails (EBADF), and no file or socket the program opens later can land on that number and
// receive the output.
void occupy_closed_standard_streams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_WRONLY : O_RDONLY));
    if (opened > fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

// What the program has to say about the first standard output write that failed, once the
// command is over. A reader that went away (EPIPE: `list | head -c100`) ends the program quietly
// by SIGPIPE, as it would any filter in a pipeline; any other failure is a failed command.
int report_lost_output(int status) {
  const int error = standard_output_error();
  if (error == 0) return status;
  if (error == EPIPE) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
  }
  if (status != 0) return status;  // the command's own ERROR line is already written
  print_error("write standard output: " + os_error_text(error));
  return 1;
}

// Parses the arguments, runs the command and prints its ERROR line when it failed; returns the
// exit status. The name of the command being run is left in `running`.
int parse_and_dispatch(int argc, char** argv, const http::Settings& settings,
                       const char*& running) {
  const argparse::Program grammar = program::build_grammar();
  const std::vector<std::string> args(argv, argv + argc);
  const Environment environment = Environment::of_process();
  use_status_colours(!no_color(environment));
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
      program::to_cli_command(grammar, std::get<argparse::Matches>(outcome));
  if (!command) {
    const std::string prog_name = argparse::program_name_from_path(args.empty() ? "" : args[0]);
    print_diagnostic(argparse::render_usage_error(nullptr, prog_name, command.error(), styles.err));
    return 2;
  }

  running = command_name(*command);
  ProgressLine progress;
  const api::Session session{
      environment,
      settings,
      {[&progress](std::uint64_t done, std::uint64_t total) { progress.report(done, total); },
       [&progress] { progress.clear(); }},
  };
  const Status status = std::visit([&](const auto& c) { return c.run(session); }, *command);
  // A command cut short by a signal (util/interruption.hpp) ends by that signal, without a line.
  end_by_deferred_interruption();
  if (!status) {
    print_error(status.error());
    return 1;
  }
  return 0;
}

}  // namespace

int run(int argc, char** argv, const http::Settings& settings) {
  // A write to a closed pipe or socket fails with EPIPE instead of killing the process at once
  // (libcurl's sockets rely on that; a closed standard output is dealt with once the command is
  // over), and a write past the file-size limit fails with EFBIG like any other write.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  occupy_closed_standard_streams();

  const char* running = nullptr;
  int status = 0;
  try {
    status = parse_and_dispatch(argc, argv, settings, running);
  } catch (const std::bad_alloc&) {
    // Memory running out anywhere that has no more specific message ends the command with one
    // ERROR line, naming the command.
    print_last_resort_error(running, "out of memory");
    status = 1;
  } catch (const std::length_error&) {  // a size past what a container can hold
    print_last_resort_error(running, "out of memory");
    status = 1;
  } catch (const std::exception& e) {
    print_last_resort_error(running, e.what());
    status = 1;
  }
  return report_lost_output(status);
}

}  // namespace ostrel
