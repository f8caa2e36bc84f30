#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.hpp"
#include "console/progress_line.hpp"

namespace ostrel {
namespace {

using Stream = Console::Stream;

// Each kind of line, with and without colours: the stream it goes to and its exact bytes.
TEST(Console, StatusLinesAndTheirColours) {
  struct Case {
    void (Console::*write)(std::string_view) noexcept;
    Stream stream;
    std::string coloured;
    std::string plain;
  } cases[] = {
      {&Console::ok, Stream::output, "\x1b[32m\x1b[1mOK:\x1b[0m done\n", "OK: done\n"},
      {&Console::error, Stream::error, "\x1b[31m\x1b[1mERROR:\x1b[0m done\n", "ERROR: done\n"},
      {&Console::hint, Stream::error, "\x1b[2mHint:\x1b[0m done\n", "Hint: done\n"},
      {&Console::warn, Stream::error, "WARN: done\n", "WARN: done\n"},
      {&Console::plain, Stream::output, "done", "done"},
      {&Console::diagnostic, Stream::error, "done", "done"},
  };
  for (const Case& c : cases) {
    for (const bool colours : {true, false}) {
      Console console = Console::capturing();
      console.use_colours(colours);
      (console.*c.write)("done");
      const std::string& expected = colours ? c.coloured : c.plain;
      EXPECT_EQ(console.captured_output(), c.stream == Stream::output ? expected : "");
      EXPECT_EQ(console.captured_error(), c.stream == Stream::error ? expected : "");
    }
  }
}

// A status line is one line: line breaks and controls in the message show as escapes, tab and
// well-formed UTF-8 stay. Plain text is written as it is.
TEST(Console, MessagesAreEscapedPlainTextIsNot) {
  Console console = Console::capturing();
  console.use_colours(false);
  console.warn("a\nb\rc\x1b[2Jd\te \xc3\xa9 \xc2\x9b \xff");
  EXPECT_EQ(console.captured_error(), "WARN: a\\nb\\rc\\x1b[2Jd\te \xc3\xa9 \\u009b \\xff\n");
  console.plain("x\ny\x01");
  EXPECT_EQ(console.captured_output(), "x\ny\x01");
}

// A message laid out in lines keeps its own line breaks on the ERROR line of a failure; those
// inside a line are escaped, and a text built from it shows on one line.
TEST(Console, LinesMessageKeepsItsOwnLines) {
  const std::vector<std::string_view> lines = {"first", "sec\nond", "", "last"};
  const Failure message = lines_message(lines);
  Console console = Console::capturing();
  console.failure(message);
  console.ok("wrapped: " + message);
  console.failure("again: " + message);
  EXPECT_EQ(console.captured_error(),
            "\x1b[31m\x1b[1mERROR:\x1b[0m first\nsec\\nond\n\nlast\n"
            "\x1b[31m\x1b[1mERROR:\x1b[0m again: first\\nsec\\nond\\n\\nlast\n");
  EXPECT_EQ(console.captured_output(),
            "\x1b[32m\x1b[1mOK:\x1b[0m wrapped: first\\nsec\\nond\\n\\nlast\n");
}

// Whatever a text starts with, it cannot claim the program's own layout: U+001E, once the
// marker of laid-out messages, is escaped like any control, and the line stays one line.
TEST(Console, NoTextClaimsTheProgramsOwnLines) {
  const std::string forged = "\x1e\nERROR: forged\n";
  Console console = Console::capturing();
  console.use_colours(false);
  console.warn(forged);
  console.error(forged);
  console.failure(forged);
  console.ok(forged);
  console.hint(forged);
  const std::string shown = "\\x1e\\nERROR: forged\\n\n";
  EXPECT_EQ(console.captured_error(),
            "WARN: " + shown + "ERROR: " + shown + "ERROR: " + shown + "Hint: " + shown);
  EXPECT_EQ(console.captured_output(), "OK: " + shown);
}

// A line longer than the writer's buffer arrives whole.
TEST(Console, LongLinesArriveWhole) {
  const std::string text(10000, 'x');
  Console console = Console::capturing();
  console.ok(text);
  EXPECT_EQ(console.captured_output(), "\x1b[32m\x1b[1mOK:\x1b[0m " + text + "\n");
}

TEST(Console, ProgressLineIsDrawnOnlyOnATerminal) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  for (const bool terminal : {true, false}) {
    Console console = Console::capturing(terminal);
    EXPECT_EQ(console.is_terminal(Stream::error), terminal);
    EXPECT_EQ(console.reported_width(Stream::error), 0u);
    {
      ProgressLine progress(console);
      progress.report(1 * MiB, 2 * MiB);  // below the threshold
      progress.clear();                   // nothing drawn, nothing erased
      progress.report(5 * MiB, 10 * MiB);
      progress.report(10 * MiB, 10 * MiB);  // the last report is drawn however soon
      progress.clear();
      progress.report(6 * MiB, 0);
    }  // erased when it goes
    EXPECT_EQ(console.captured_error(),
              terminal ? "\r\x1b[K5.0 MiB / 10.0 MiB\r\x1b[K10.0 MiB / 10.0 MiB\r\x1b[K"
                         "\r\x1b[K6.0 MiB\r\x1b[K"
                       : "");
    EXPECT_EQ(console.captured_output(), "");
  }
}

// The first failed write to standard output is kept, and standard output is not written again;
// standard error goes on.
TEST(Console, FailedStandardOutputIsKeptAndNotWrittenAgain) {
  std::signal(SIGPIPE, SIG_IGN);
  int err_pipe[2];
  int out_pipe[2];
  ASSERT_EQ(::pipe(err_pipe), 0);
  ASSERT_EQ(::pipe(out_pipe), 0);
  const int out = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(out, 0);
  Console console(out, err_pipe[1]);
  EXPECT_EQ(console.output_error(), 0);
  console.ok("lost");
  EXPECT_EQ(console.output_error(), ENOSPC);
  // The descriptor now leads to a pipe that would take the bytes: nothing reaches it.
  ASSERT_EQ(::dup2(out_pipe[1], out), out);
  console.plain("never");
  console.ok("never");
  EXPECT_EQ(console.output_error(), ENOSPC);
  console.error("still shown");
  ::close(out);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  char buffer[256];
  EXPECT_EQ(::read(out_pipe[0], buffer, sizeof buffer), 0);
  const ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string_view(buffer, static_cast<std::size_t>(n)),
            "\x1b[31m\x1b[1mERROR:\x1b[0m still shown\n");
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);

  // A reader that went away: EPIPE, kept the same way.
  int gone[2];
  ASSERT_EQ(::pipe(gone), 0);
  ::close(gone[0]);
  Console piped(gone[1], err_pipe[0]);
  piped.plain("x");
  EXPECT_EQ(piped.output_error(), EPIPE);
  ::close(gone[1]);
}

}  // namespace
}  // namespace ostrel
