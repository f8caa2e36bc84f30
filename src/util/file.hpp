#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "util/input_bounds.hpp"
#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace ostrel {

/// Reads the one byte at `offset`: 1, 0 past the end, -1 with errno set on failure.
ssize_t read_byte_at(int fd, std::uint64_t offset);

/// Which regular file a path led to and what it was when it was checked: the file (device and
/// inode), its size, its modification time and its change time.
struct FileSnapshot {
  dev_t device = 0;
  ino_t inode = 0;
  std::uint64_t size = 0;
  timespec modified{};
  // The inode's change time: unlike the modification time, no user can set it back, so a file
  // rewritten in place whose modification time was then restored still shows the change.
  timespec changed{};

  static FileSnapshot of(const struct stat& info);
  /// `info` is of the same file, with the same size, modification and change time.
  bool matches(const struct stat& info) const;
};

/// Checks an input that is read later, as it is used. A regular file whose content ends exactly
/// at the size the system reports is only checked: its snapshot is returned and it is closed
/// again. Every other input is read whole now, up to `max_streamed` bytes: a pipe or FIFO (which
/// can be read only once, and may block until a writer comes), a terminal, a block device, and a
/// regular file whose reported size is not its content's length (procfs reports 0 for text it
/// makes up as it is read, sysfs 4096 for a few bytes). The failure is the operating system's
/// text, e.g. "No such file or directory" or "Is a directory"; "Is a character device" for any
/// other character device (such as /dev/zero, which would never end); "larger than 1 GiB, the
/// most an input that is not a regular file may hold" past the bound; "out of memory" when the
/// content does not fit.
Result<std::variant<FileSnapshot, std::string>> check_input(
    const std::filesystem::path& path, std::uint64_t max_streamed = kMaxStreamedInput);

/// Reads a regular file of at most `max_size` bytes, opened without blocking, so that a FIFO or
/// device at the path is passed over instead of waited on. Fails with the operating system's
/// text, "Not a regular file", "File too large" (also for a file that grows past the limit
/// while it is read) or "out of memory".
Result<std::string> read_regular_file(const std::filesystem::path& path, std::size_t max_size);

/// Writes every byte to `fd`, going on after interrupted and short writes and waiting while a
/// non-blocking descriptor is full. Returns 0, or the errno of the failure (EIO for a write that
/// wrote nothing). Allocates nothing, so it still works after memory ran out.
int write_fully(int fd, std::string_view bytes) noexcept;

/// The same, failing with the operating system's text, e.g. "No space left on device" or "File
/// too large".
Status write_all(int fd, std::string_view bytes);

/// The operating system's text for an errno value.
std::string os_error_text(int error_number);

}  // namespace ostrel
