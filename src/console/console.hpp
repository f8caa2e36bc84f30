#pragma once

#include <unistd.h>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "util/result.hpp"

// The console status lines. The OK, ERROR and Hint tags carry colour escape sequences whatever
// the stream is, unless colours are switched off (NO_COLOR); WARN lines carry none. Only the tag
// is coloured. The message of a status line may hold text from a service or a file, so its
// control characters other than tab, line breaks included, are shown as visible escapes (see
// util/visible_text.hpp): a status line is one line, unless the program itself laid its message
// out in lines (lines_message), which only the type of the message says, never its text.
namespace ostrel {

/// A message that the program lays out in lines of its own (the STEP converter's install hint),
/// which its ERROR line (Console::failure) keeps apart; a line break inside one of the lines (text
/// from outside) is escaped like any other. Such a message is meant to be shown whole: a text built
/// from it (prefixed, embedded in another message) is plain text and shows on one line.
Failure lines_message(std::span<const std::string_view> lines);

/// Where a command's output goes: a standard output for results and a standard error for
/// diagnostics. The process's console writes to two file descriptors; a capturing console keeps
/// the bytes in memory, for tests.
///
/// Writing to descriptors allocates no memory, so a line can still be written after memory ran
/// out. Every write is checked: the first failure on standard output is kept (output_error), and
/// standard output is not written again after it. A failure on standard error has nowhere to be
/// reported and is dropped.
class Console {
 public:
  enum class Stream { output, error };

  /// Writes to `out` (results) and `err` (diagnostics); each is a terminal when isatty says so.
  Console(int out, int err) noexcept : out_fd_(out), err_fd_(err) {}

  /// The process's console: standard output and standard error.
  static Console process() noexcept { return Console(STDOUT_FILENO, STDERR_FILENO); }

  /// A console that appends every byte to captured_output() and captured_error(); both streams
  /// act as terminals when `terminal` (no size is reported: a width comes from COLUMNS).
  static Console capturing(bool terminal = false);

  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  Console(Console&&) noexcept = default;
  Console& operator=(Console&&) noexcept = default;
  ~Console() = default;

  /// Whether the OK, ERROR and Hint tags carry their colour codes; on until switched off.
  void use_colours(bool on) noexcept { colours_ = on; }

  /// "OK:" in bold green, a space, the message and a line feed, on standard output.
  void ok(std::string_view message) noexcept;
  /// "ERROR:" in bold red, a space, the message and a line feed, on standard error.
  void error(std::string_view message) noexcept;
  /// The ERROR line of a failure: in its lines when the program laid it out in lines
  /// (lines_message), on one line like any message otherwise.
  void failure(const Failure& failure) noexcept;
  /// "Hint:" dimmed, a space, the message and a line feed, on standard error.
  void hint(std::string_view message) noexcept;
  /// "WARN: ", the message and a line feed, on standard error, without colour.
  void warn(std::string_view message) noexcept;
  /// Writes text as it is on standard output (result lines such as the molecule list).
  void plain(std::string_view text) noexcept;
  /// Writes text as it is on standard error (progress lines, the parser's messages).
  void diagnostic(std::string_view text) noexcept;

  /// The errno of the first write to standard output that did not go through whole (ENOSPC,
  /// EIO, EBADF, EPIPE …), or 0 when every write so far succeeded.
  int output_error() const noexcept { return output_error_; }

  /// Whether the stream is a terminal (for a capturing console: as it was made).
  bool is_terminal(Stream stream) const noexcept;
  /// The width in columns the terminal behind the stream reports; 0 when none is reported.
  std::size_t reported_width(Stream stream) const noexcept;

  /// What a capturing console was given so far (empty for the process's console).
  const std::string& captured_output() const noexcept { return captured_out_; }
  const std::string& captured_error() const noexcept { return captured_err_; }

 private:
  class LineWriter;
  struct Tag;
  static constexpr int kCaptured = -1;

  void emit(Stream stream, const Tag& tag, std::string_view message,
            bool own_lines = false) noexcept;
  // Writes bytes to the stream, checked as every write is.
  void write(Stream stream, std::string_view bytes) noexcept;

  int out_fd_;
  int err_fd_;
  bool terminal_ = false;  // of a capturing console
  bool colours_ = true;
  int output_error_ = 0;
  std::string captured_out_;
  std::string captured_err_;
};

}  // namespace ostrel
