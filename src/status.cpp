#include "status.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/visible_text.hpp"

namespace ostrel {
namespace {

int stdout_error = 0;

// Writes every byte, waiting when the descriptor is non-blocking and full; the errno of a
// failure, or 0.
int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      pollfd ready{fd, POLLOUT, 0};
      (void)::poll(&ready, 1, -1);
    } else if (n == 0 || errno != EINTR) {
      return n == 0 ? EIO : errno;
    }
  }
  return 0;
}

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
      if (stdout_error == 0) stdout_error = write_all(fd_, pending);
    } else {
      (void)write_all(fd_, pending);
    }
  }

  int fd_;
  std::size_t used_ = 0;
  char buffer_[4096];
};

void emit(int fd, std::string_view tag, std::string_view message) noexcept {
  LineWriter line(fd);
  line.add(tag);
  for_each_visible_piece(message, [&line](std::string_view piece) { line.add(piece); });
  line.add("\n");
}

}  // namespace

void print_ok(std::string_view message) noexcept {
  emit(STDOUT_FILENO, "\x1b[32m\x1b[1mOK:\x1b[0m ", message);
}

void print_error(std::string_view message) noexcept {
  emit(STDERR_FILENO, "\x1b[31m\x1b[1mERROR:\x1b[0m ", message);
}

void print_hint(std::string_view message) noexcept {
  emit(STDERR_FILENO, "\x1b[2mHint:\x1b[0m ", message);
}

void print_warn(std::string_view message) noexcept { emit(STDERR_FILENO, "WARN: ", message); }

void print_plain(std::string_view text) noexcept {
  if (stdout_error == 0) stdout_error = write_all(STDOUT_FILENO, text);
}

void print_diagnostic(std::string_view text) noexcept { (void)write_all(STDERR_FILENO, text); }

int standard_output_error() noexcept { return stdout_error; }

}  // namespace ostrel
