/*
 * Copies between descriptors inside the kernel first, and turns to a read and write loop only when
 * the kernel refuses before any byte has moved.
 */
#include "util/file_copy.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "util/file.hpp"

namespace ostrel {
namespace {

Status last_failure() { return fail(os_error_text(errno)); }

}  // namespace

Status copy_all(int from, int to) {
  for (bool copied_any = false;;) {
    // Null offsets make the kernel advance both descriptors' own offsets, so each round, at most 1
    // GiB, resumes where the last one ended.
    const ssize_t got = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (got == 0) return {};
    if (got > 0) {
      copied_any = true;
      continue;
    }
    if (errno == EINTR) continue;
    if (copied_any || (errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
                       errno != EOPNOTSUPP && errno != EPERM)) {
      return last_failure();
    }
    break;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_failure();
    }
    if (Status written = write_all(to, {buffer, static_cast<std::size_t>(got)}); !written) {
      return written;
    }
  }
}

}  // namespace ostrel
