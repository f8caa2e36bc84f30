/*
 * Writes the program's status lines and raw text to its two streams. Status lines go through
 * `emit`, which puts tag, escaped message and line feed into a `LineWriter`; `plain` and
 * `diagnostic` skip that and pass their text unescaped. Both ways end in `write`, which picks
 * descriptor or memory and keeps the first failure on standard output.
 */
#include "console/console.hpp"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "util/file.hpp"
#include "util/visible_text.hpp"

namespace ostrel {

// A status line's tag, with and without its colour codes.
struct Console::Tag {
  std::string_view coloured;
  std::string_view plain;
};

// Gathers a line in a fixed buffer and writes it out whenever the buffer fills, so that a line
// of any length needs no memory of its own; a short line goes out in one write.
class Console::LineWriter {
 public:
  LineWriter(Console& console, Stream stream) noexcept : console_(console), stream_(stream) {}
  // A copy would hold the same pending bytes and write them a second time when destroyed.
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  // Sends what is left in the buffer, so a line is complete only once its writer goes out of
  // scope.
  ~LineWriter() { flush(); }

  void add(std::string_view piece) noexcept {
    while (!piece.empty()) {
      // Emptying a full buffer first leaves room for at least one byte, so the loop always
      // advances. A 5000-byte piece fills 4096 bytes, is flushed, and leaves 904 pending.
      if (used_ == sizeof buffer_) flush();
      const std::size_t n = std::min(piece.size(), sizeof buffer_ - used_);
      std::memcpy(buffer_ + used_, piece.data(), n);
      used_ += n;
      piece.remove_prefix(n);
    }
  }

 private:
  void flush() noexcept {
    const std::string_view pending(buffer_, used_);
    used_ = 0;
    console_.write(stream_, pending);
  }

  Console& console_;
  Stream stream_;
  std::size_t used_ = 0;
  char buffer_[4096];
};

Failure lines_message(std::span<const std::string_view> lines) {
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    // Each line is escaped before joining, so the only real line breaks in the result are those
    // added here.
    joined += visible_text(lines[i]);
  }
  return Failure::in_lines(std::move(joined));
}

Console Console::capturing(bool terminal) {
  Console console(kCaptured, kCaptured);
  console.terminal_ = terminal;
  return console;
}

void Console::write(Stream stream, std::string_view bytes) noexcept {
  // After a failure, later output is dropped, so a result cannot continue past a gap. Standard
  // error is still tried every time.
  if (stream == Stream::output && output_error_ != 0) return;
  const int fd = stream == Stream::output ? out_fd_ : err_fd_;
  int error = 0;
  if (fd == kCaptured) {
    try {
      (stream == Stream::output ? captured_out_ : captured_err_).append(bytes);
    } catch (const std::bad_alloc&) {
      // This function is `noexcept`, so an exception leaving it would end the program; running out
      // of memory is recorded like a failed write instead.
      error = ENOMEM;
    } catch (const std::length_error&) {
      error = ENOMEM;
    }
  } else {
    error = write_fully(fd, bytes);
  }
  // The early return above means the stored value was 0 until now, so this cannot overwrite an
  // earlier failure.
  if (stream == Stream::output) output_error_ = error;
}

void Console::emit(Stream stream, const Tag& tag, std::string_view message,
                   bool own_lines) noexcept {
  LineWriter line(*this, stream);
  // The tag is added as it is, because escaping it would make its colour codes visible; only the
  // message goes through the escaping below.
  line.add(colours_ ? tag.coloured : tag.plain);
  const auto add = [&line](std::string_view piece) { line.add(piece); };
  for_each_visible_piece(message, add, own_lines);
  line.add("\n");
}

void Console::ok(std::string_view message) noexcept {
  emit(Stream::output, {"\x1b[32m\x1b[1mOK:\x1b[0m ", "OK: "}, message);
}

namespace {

constexpr std::string_view kErrorTag = "\x1b[31m\x1b[1mERROR:\x1b[0m ";

}  // namespace

void Console::error(std::string_view message) noexcept {
  emit(Stream::error, {kErrorTag, "ERROR: "}, message);
}

void Console::failure(const Failure& failure) noexcept {
  // The failure's own type decides whether its line breaks are kept, so text from outside cannot
  // ask for it.
  emit(Stream::error, {kErrorTag, "ERROR: "}, failure, failure.laid_out_in_lines());
}

void Console::hint(std::string_view message) noexcept {
  emit(Stream::error, {"\x1b[2mHint:\x1b[0m ", "Hint: "}, message);
}

void Console::warn(std::string_view message) noexcept {
  // Both forms are equal, so the colour switch has no effect here.
  emit(Stream::error, {"WARN: ", "WARN: "}, message);
}

void Console::plain(std::string_view text) noexcept { write(Stream::output, text); }

void Console::diagnostic(std::string_view text) noexcept { write(Stream::error, text); }

bool Console::is_terminal(Stream stream) const noexcept {
  const int fd = stream == Stream::output ? out_fd_ : err_fd_;
  if (fd == kCaptured) return terminal_;
  return ::isatty(fd) == 1;
}

std::size_t Console::reported_width(Stream stream) const noexcept {
  const int fd = stream == Stream::output ? out_fd_ : err_fd_;
  if (fd == kCaptured) return 0;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace ostrel
