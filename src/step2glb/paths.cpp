/*
 * Vets the input and output paths by file type and turns each refusal into message text. The input
 * goes through open_input, which builds on open_regular_file and adds the size limits and the
 * "read ...: " prefix. Its checks after open() work on the descriptor, so they hold for the very
 * file that is handed back. The output is only examined by check_output, which opens and creates
 * nothing.
 */
#include "step2glb/paths.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <string>

#include "step2glb/step_text.hpp"
#include "util/file.hpp"

namespace ostrel::step2glb {
namespace {

namespace fs = std::filesystem;

// Why a file of this type is refused.
std::string not_regular(mode_t mode) {
  // Only the lstat in check_output can report a link; stat and fstat describe its target.
  if (S_ISLNK(mode)) return "is a symbolic link, which is not followed";
  const char* kind = S_ISDIR(mode)    ? "a directory"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISFIFO(mode) ? "a FIFO"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "of an unknown type";
  return std::string("is ") + kind + ", not a regular file";
}

// The kernel's own file systems, whose files are regular by their type but whose sizes are not
// their contents (a /proc file says 0 bytes and may read without end): their names, or null.
const char* kernel_file_system(int fd) {
  struct statfs system = {};
  // A failed query counts as an ordinary file system, so the file is let through.
  if (::fstatfs(fd, &system) != 0) return nullptr;
  switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
      return "proc";
    case SYSFS_MAGIC:
      return "sysfs";
    case DEBUGFS_MAGIC:
      return "debugfs";
    case TRACEFS_MAGIC:
      return "tracefs";
    case SECURITYFS_MAGIC:
      return "securityfs";
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return "cgroup";
    case BPF_FS_MAGIC:
      return "bpf";
    case PSTOREFS_MAGIC:
      return "pstore";
    case EFIVARFS_MAGIC:
      return "efivarfs";
    default:
      return nullptr;
  }
}

}  // namespace

Result<UniqueFd> open_regular_file(const fs::path& path) {
  struct stat info = {};
  if (::stat(path.c_str(), &info) != 0) return fail(os_error_text(errno));
  // Tested before open() because merely opening a device can act on it.
  if (!S_ISREG(info.st_mode)) return fail(not_regular(info.st_mode));
  // Opened without blocking all the same: the path may name something else by now.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd || ::fstat(fd.get(), &info) != 0) return fail(os_error_text(errno));
  // `info` now describes the opened file, so a FIFO swapped in after the stat is refused here.
  if (!S_ISREG(info.st_mode)) return fail(not_regular(info.st_mode));
  if (const char* system = kernel_file_system(fd.get())) {
    return fail(std::string("is a file of the kernel's (") + system +
                "), whose size is not its content");
  }
  return fd;
}

Result<UniqueFd> open_input(const fs::path& step) {
  const std::string where = "read " + step.string() + ": ";
  Result<UniqueFd> fd = open_regular_file(step);
  if (!fd) return fail(where + fd.error());
  struct stat info = {};
  if (::fstat(fd->get(), &info) != 0) return fail(where + os_error_text(errno));
  if (info.st_size == 0) return fail(where + "the file is empty");
  // A file of exactly kLargestStepText bytes passes. The shift turns bytes into whole GiB,
  // rounding down: 2^31 >> 30 is 2.
  if (static_cast<std::uint64_t>(info.st_size) > kLargestStepText) {
    return fail(where + "the file holds " + std::to_string(info.st_size) +
                " bytes, more than the " + std::to_string(kLargestStepText >> 30) +
                " GiB ostrel-step2glb reads");
  }
  return fd;
}

Result<std::optional<mode_t>> check_output(const fs::path& glb) {
  struct stat info = {};
  if (::lstat(glb.c_str(), &info) != 0) {
    // A missing parent folder gives ENOENT too, so nullopt does not promise that the output can be
    // created.
    if (errno == ENOENT) return std::nullopt;
    return fail("write " + glb.string() + ": " + os_error_text(errno));
  }
  if (!S_ISREG(info.st_mode))
    return fail("write " + glb.string() + ": " + not_regular(info.st_mode));
  // Drops the file type and the set-ID and sticky bits: 0104755 becomes 0755.
  return info.st_mode & 0777;
}

}  // namespace ostrel::step2glb
