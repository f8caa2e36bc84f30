#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace ostrel {

/// A regular file opened for reading, and what it was when it was opened.
struct OpenFile {
  UniqueFd fd;
  std::uint64_t size = 0;
  timespec modified{};
};

/// Opens an input to read: a regular file is left open, to be read as it is used; any other
/// input (a pipe or FIFO, which may block until a writer comes, a terminal, a block device) can
/// be read only once, so it is read whole now. The failure is the operating system's text, e.g.
/// "No such file or directory" or "Is a directory"; "Is a character device" for any other
/// character device (such as /dev/zero, which would never end); "out of memory" when the content
/// does not fit.
Result<std::variant<OpenFile, std::string>> open_input(const std::filesystem::path& path);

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
