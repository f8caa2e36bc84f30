#include "util/file.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "util/input_bounds.hpp"
#include "util/unique_fd.hpp"

namespace ostrel {
namespace {

// The most that a file's claimed size reserves up front; past it the content grows with what
// really arrives.
constexpr std::size_t kReserveBound = std::size_t{64} << 20;

// Reads to the end of `fd`, reserving `expected` bytes first and failing with `too_large` past
// `max_size`.
Result<std::string> read_to_end(int fd, std::size_t expected, std::size_t max_size,
                                const std::string& too_large) {
  try {
    std::string content;
    content.reserve(std::min(expected, kReserveBound));
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n > 0) {
        if (static_cast<std::size_t>(n) > max_size - content.size()) return fail(too_large);
        content.append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0) {
        return content;
      } else if (errno != EINTR) {
        return fail(os_error_text(errno));
      }
    }
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::length_error&) {
    return fail("out of memory");
  }
}

std::size_t claimed_size(const struct stat& info) {
  return S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

// Whether the content of a regular file ends exactly at its reported size: its last byte is
// there and nothing follows it. A file that cannot be read this way counts as not.
bool size_is_content_length(int fd, std::uint64_t size) {
  if (read_byte_at(fd, size) != 0) return false;
  return size == 0 || read_byte_at(fd, size - 1) == 1;
}

}  // namespace

ssize_t read_byte_at(int fd, std::uint64_t offset) {
  char byte;
  ssize_t got;
  do {
    got = ::pread(fd, &byte, 1, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

std::string os_error_text(int error_number) {
  char buffer[256];
  // The GNU variant returns the text, which may or may not live in the buffer.
  return strerror_r(error_number, buffer, sizeof buffer);
}

int write_fully(int fd, std::string_view bytes) noexcept {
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

Status write_all(int fd, std::string_view bytes) {
  if (const int error = write_fully(fd, bytes); error != 0) return fail(os_error_text(error));
  return {};
}

FileSnapshot FileSnapshot::of(const struct stat& info) {
  return {info.st_dev, info.st_ino, static_cast<std::uint64_t>(info.st_size), info.st_mtim,
          info.st_ctim};
}

namespace {

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool FileSnapshot::matches(const struct stat& info) const {
  return info.st_dev == device && info.st_ino == inode &&
         static_cast<std::uint64_t>(info.st_size) == size && same_time(info.st_mtim, modified) &&
         same_time(info.st_ctim, changed);
}

Result<std::variant<FileSnapshot, std::string>> check_input(const std::filesystem::path& path,
                                                            std::uint64_t max_streamed) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd) return fail(os_error_text(errno));
  struct stat info = {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (S_ISREG(info.st_mode) &&
      size_is_content_length(fd.get(), static_cast<std::uint64_t>(info.st_size))) {
    return FileSnapshot::of(info);
  }
  // A terminal ends when its user says so; other character devices may never end.
  if (S_ISCHR(info.st_mode) && ::isatty(fd.get()) != 1) return fail("Is a character device");
  const auto bound = static_cast<std::size_t>(
      std::min<std::uint64_t>(max_streamed, std::numeric_limits<std::size_t>::max()));
  auto content = read_to_end(fd.get(), 0, bound,
                             "larger than " + size_text(max_streamed) +
                                 ", the most an input that is not a regular file may hold");
  if (!content) return fail(content.error());
  return std::move(*content);
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_size) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return fail(os_error_text(errno));
  struct stat info = {};
  if (::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  if (!S_ISREG(info.st_mode)) return fail("Not a regular file");
  if (claimed_size(info) > max_size) return fail(os_error_text(EFBIG));
  return read_to_end(fd.get(), claimed_size(info), max_size, os_error_text(EFBIG));
}

}  // namespace ostrel
