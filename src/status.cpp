#include "status.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "util/file.hpp"
#include "util/visible_text.hpp"

namespace ostrel {
namespace {

int stdout_error = 0;
bool colours = true;

// Marks a message laid out in lines by lines_message. A C0 control, so a message that merely
// embeds such a text shows it escaped and on one line.
constexpr char kOwnLines = '\x1e';

// Gathers a line in a fixed buffer and writes it out whenever the buffer fills, so that a line
// of any length needs no memory of its own; a short line goes out in one write.
class LineWriter {
 public:
  explicit LineWriter(int fd) noexcept : fd_(fd) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter() { flush(); }

  void add(std::string_view piece) noexcept {
    while (!piece.empty()) {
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
    if (fd_ == STDOUT_FILENO) {
      if (stdout_error == 0) stdout_error = write_fully(fd_, pending);
    } else {
      (void)write_fully(fd_, pending);
    }
  }

  int fd_;
  std::size_t used_ = 0;
  char buffer_[4096];
};

// A status line's tag, with and without its colour codes.
struct Tag {
  std::string_view coloured;
  std::string_view plain;
};

void emit(int fd, const Tag& tag, std::string_view message) noexcept {
  LineWriter line(fd);
  line.add(colours ? tag.coloured : tag.plain);
  const bool own_lines = !message.empty() && message.front() == kOwnLines;
  if (own_lines) message.remove_prefix(1);
  for_each_visible_piece(
      message, [&line](std::string_view piece) { line.add(piece); }, own_lines);
  line.add("\n");
}

}  // namespace

void use_status_colours(bool on) noexcept { colours = on; }

std::string lines_message(std::span<const std::string_view> lines) {
  std::string message(1, kOwnLines);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) message += '\n';
    message += visible_text(lines[i]);
  }
  return message;
}

void print_ok(std::string_view message) noexcept {
  emit(STDOUT_FILENO, {"\x1b[32m\x1b[1mOK:\x1b[0m ", "OK: "}, message);
}

void print_error(std::string_view message) noexcept {
  emit(STDERR_FILENO, {"\x1b[31m\x1b[1mERROR:\x1b[0m ", "ERROR: "}, message);
}

void print_hint(std::string_view message) noexcept {
  emit(STDERR_FILENO, {"\x1b[2mHint:\x1b[0m ", "Hint: "}, message);
}

void print_warn(std::string_view message) noexcept {
  emit(STDERR_FILENO, {"WARN: ", "WARN: "}, message);
}

void print_plain(std::string_view text) noexcept {
  if (stdout_error == 0) stdout_error = write_fully(STDOUT_FILENO, text);
}

void print_diagnostic(std::string_view text) noexcept { (void)write_fully(STDERR_FILENO, text); }

int standard_output_error() noexcept { return stdout_error; }

}  // namespace ostrel
