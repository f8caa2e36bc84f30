#include "driver.hpp"

#include <fcntl.h>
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
#include "console/progress_line.hpp"
#include "program/grammar.hpp"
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
bool colour_allowed(const Environment& environment, const Console& console,
                    Console::Stream stream) {
  if (no_color(environment)) return false;
  const std::string* term = environment.find("TERM");
  if (term != nullptr && *term == "dumb") return false;
  return console.is_terminal(stream);
}

// Help is wrapped to the width of a terminal: the one it reports, else COLUMNS; 0 (the fixed
// layout) when the stream is no terminal or its width is unknown.
std::size_t terminal_width(const Environment& environment, const Console& console,
                           Console::Stream stream) {
  if (!console.is_terminal(stream)) return 0;
  if (const std::size_t reported = console.reported_width(stream); reported > 0) return reported;
  const std::string* columns = environment.find("COLUMNS");
  if (columns == nullptr) return 0;
  const std::string_view text = *columns;
  std::size_t width = 0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), width);
  return error == std::errc() && stop == text.data() + text.size() ? width : 0;
}

// "{command}: {what}" as an ERROR line, built without allocating: memory may just have run out.
void print_last_resort_error(Console& console, const char* command, const char* what) noexcept {
  char line[1024];
  std::snprintf(line, sizeof line, "%s%s%s", command != nullptr ? command : "",
                command != nullptr ? ": " : "", what);
  console.error(line);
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
// command is over: a failed command, unless the command failed already (its ERROR line is
// written). A reader that went away (EPIPE) is left to run(), which ends the process by SIGPIPE.
int report_lost_output(Console& console, int status) {
  const int error = console.output_error();
  if (error == 0 || error == EPIPE) return status;
  if (status != 0) return status;
  console.error("write standard output: " + os_error_text(error));
  return 1;
}

// Parses the arguments, runs the command and prints its ERROR line when it failed; returns the
// exit status. The name of the command being run is left in `running`.
int parse_and_dispatch(const std::vector<std::string>& args, const Environment& environment,
                       const api::Transport& transport, Console& console,
                       const http::Settings& settings, const char*& running) {
  using Stream = Console::Stream;
  const argparse::Program grammar = program::build_grammar();
  console.use_colours(!no_color(environment));
  const argparse::Styles styles{{colour_allowed(environment, console, Stream::output),
                                 terminal_width(environment, console, Stream::output)},
                                {colour_allowed(environment, console, Stream::error),
                                 terminal_width(environment, console, Stream::error)}};

  const argparse::Outcome outcome = argparse::parse(grammar, args, styles);
  if (const auto* exit = std::get_if<argparse::Exit>(&outcome)) {
    console.plain(exit->out);
    console.diagnostic(exit->err);
    return exit->status;
  }

  const Result<CliCommand> command =
      program::to_cli_command(grammar, std::get<argparse::Matches>(outcome));
  if (!command) {
    const std::string prog_name = argparse::program_name_from_path(args.empty() ? "" : args[0]);
    console.diagnostic(
        argparse::render_usage_error(nullptr, prog_name, command.error(), styles.err));
    return 2;
  }

  running = command_name(*command);
  ProgressLine progress(console);
  const api::Session session{
      environment,
      settings,
      {[&progress](std::uint64_t done, std::uint64_t total) { progress.report(done, total); },
       [&progress] { progress.clear(); }},
      transport,
  };
  const Status status =
      std::visit([&](const auto& c) { return c.run(session, console); }, *command);
  // A command cut short by a signal (util/interruption.hpp) ends by that signal, without a line.
  end_by_deferred_interruption();
  if (!status) {
    console.failure(status.error());
    return 1;
  }
  return 0;
}

// Memory running out anywhere that has no more specific message ends the command with one ERROR
// line, naming the command when one is running; so does any other exception. Returns the status.
template <typename Body>
int guarded(Console& console, const char*& running, Body&& body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    print_last_resort_error(console, running, "out of memory");
  } catch (const std::length_error&) {  // a size past what a container can hold
    print_last_resort_error(console, running, "out of memory");
  } catch (const std::exception& e) {
    print_last_resort_error(console, running, e.what());
  }
  return 1;
}

}  // namespace

int run_command_line(const std::vector<std::string>& args, const Environment& environment,
                     const api::Transport& transport, Console& console,
                     const http::Settings& settings) {
  const char* running = nullptr;
  const int status = guarded(console, running, [&] {
    return parse_and_dispatch(args, environment, transport, console, settings, running);
  });
  return report_lost_output(console, status);
}

int run(int argc, char** argv, const http::Settings& settings) {
  // A write to a closed pipe or socket fails with EPIPE instead of killing the process at once
  // (libcurl's sockets rely on that; a closed standard output is dealt with once the command is
  // over), and a write past the file-size limit fails with EFBIG like any other write.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  occupy_closed_standard_streams();

  Console console = Console::process();
  const char* running = nullptr;
  int status = guarded(console, running, [&] {
    const std::vector<std::string> args(argv, argv + argc);
    const Environment environment = Environment::of_process();
    return run_command_line(args, environment, http::perform, console, settings);
  });
  // A reader that went away (`list | head -c100`) ends the program quietly by SIGPIPE, as it
  // would any filter in a pipeline. Should the signal be blocked, it is a failed write like any
  // other.
  if (console.output_error() == EPIPE) {
    std::signal(SIGPIPE, SIG_DFL);
    std::raise(SIGPIPE);
    if (status == 0) {
      console.error("write standard output: " + os_error_text(EPIPE));
      status = 1;
    }
  }
  return status;
}

}  // namespace ostrel
