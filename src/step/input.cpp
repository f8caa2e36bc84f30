#include "step/input.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <optional>
#include <system_error>
#include <utility>

#include "step/converter.hpp"
#include "util/file.hpp"
#include "util/interruption.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string seconds_text(std::chrono::milliseconds wait) {
  const auto tenths = (wait.count() + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + (tenths == 10 ? " second" : " seconds");
}

timespec timespec_of(Clock::duration wait) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// Whether `path` is on one of the kernel's own file systems, whose regular files say nothing
// true of their contents by their sizes (a /proc file says 0 bytes and may read without end).
bool on_kernel_file_system(const fs::path& path) {
  struct statfs system = {};
  if (::statfs(path.c_str(), &system) != 0) return false;
  switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// Copies `in` (non-blocking) to `out` until its end. A FIFO that no writer has opened yet reads
// as ended at once, though, so an end counts only when poll said the input was ready: then its
// writer wrote or went away. A read that finds nothing while the input is not ready means that
// a writer is there but silent.
Status copy_stream(int in, int out, const fs::path& typed, const fs::path& copy,
                   const StreamLimits& limits) {
  const std::string reading = "read " + typed.string() + ": ";
  std::uint64_t copied = 0;
  bool writer_seen = false;
  const Clock::time_point began = Clock::now();
  Clock::time_point last_heard = began;
  char buffer[65536];
  for (;;) {
    int ready = 0;
    {
      // Signals are handled only while ppoll sleeps, so none slips in between the look at the
      // flag and the sleep.
      const InterruptionsBlocked blocked;
      if (deferred_interruption() != 0) return fail("interrupted");
      const auto bound = writer_seen ? limits.silence : limits.writer_wait;
      const Clock::time_point now = Clock::now();
      if (now - began >= limits.whole) {
        return fail(reading + "not ended after " + seconds_text(limits.whole) +
                    ", the longest a STEP input that is not a regular file may take");
      }
      const Clock::duration left = std::min(last_heard + bound, began + limits.whole) - now;
      if (last_heard + bound <= now) {
        if (writer_seen) return fail(reading + "nothing came for " + seconds_text(bound));
        return fail(reading + "no writer came within " + seconds_text(bound) +
                    " (a FIFO that nobody writes to?)");
      }
      pollfd poll_in{in, POLLIN, 0};
      const timespec timeout = timespec_of(left);
      ready = ::ppoll(&poll_in, 1, &timeout, &blocked.previous());
      if (ready < 0) {
        if (errno == EINTR) continue;
        return fail(reading + os_error_text(errno));
      }
    }
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n > 0) {
      const auto got = static_cast<std::uint64_t>(n);
      if (got > limits.max_size - copied) {
        return fail(reading + "larger than " + size_text(limits.max_size) +
                    ", the most a STEP input that is not a regular file may hold");
      }
      if (Status written = write_all(out, std::string_view(buffer, got)); !written) {
        return fail("write " + copy.string() + ": " + written.error());
      }
      copied += got;
      writer_seen = true;
      last_heard = Clock::now();
    } else if (n == 0) {
      if (ready > 0) return {};
    } else if (errno == EAGAIN) {
      if (!writer_seen) last_heard = Clock::now();
      writer_seen = true;
    } else if (errno != EINTR) {
      return fail(reading + os_error_text(errno));
    }
  }
}

}  // namespace

Result<StepSource> open_step_source(const fs::path& typed) {
  struct stat info = {};
  if (::stat(typed.c_str(), &info) != 0) {
    return fail("resolve STEP path " + typed.string() + ": " + os_error_text(errno));
  }
  StepSource source;
  std::error_code ec;
  if (S_ISREG(info.st_mode)) source.path = fs::canonical(typed, ec);
  // An open file that has no name any more, reached through /dev/fd (a deleted file, a memfd),
  // resolves to a name that is not there; it is read like a pipe, and so is a file whose size
  // says nothing of its content.
  const bool nameless = S_ISREG(info.st_mode) && ec == std::errc::no_such_file_or_directory;
  const bool sizeless = S_ISREG(info.st_mode) && on_kernel_file_system(typed);
  if (S_ISREG(info.st_mode) && !sizeless &&
      static_cast<std::uint64_t>(info.st_size) > kLargestStepInput) {
    return fail("read " + typed.string() + ": the file holds " + std::to_string(info.st_size) +
                " bytes, more than the " + size_text(kLargestStepInput) + " a STEP input may hold");
  }
  if (S_ISREG(info.st_mode) && !nameless && !sizeless) {
    if (ec) return fail("resolve STEP path " + typed.string() + ": " + os_error_text(ec.value()));
  } else if (S_ISDIR(info.st_mode)) {
    return fail("read " + typed.string() + ": " + os_error_text(EISDIR));
  } else {
    source.stream.reset(::open(typed.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!source.stream) return fail("read " + typed.string() + ": " + os_error_text(errno));
    struct stat opened = {};
    if (::fstat(source.stream.get(), &opened) != 0) {
      return fail("read " + typed.string() + ": " + os_error_text(errno));
    }
    // A terminal ends when its user says so; other character devices may never end.
    if (S_ISCHR(opened.st_mode) && ::isatty(source.stream.get()) != 1) {
      return fail("read " + typed.string() + ": Is a character device");
    }
    source.path = typed;
  }
  Result<std::string> stem = step_stem(source.path);
  if (!stem) return fail(stem.error());
  source.stem = std::move(*stem);
  return source;
}

Result<StepCopy> copy_step_stream(const StepSource& source, const fs::path& tmp_dir,
                                  const StreamLimits& limits) {
  const InterruptionDeferral deferral;
  Result<PrivateFolder> folder = PrivateFolder::make(tmp_dir, "ostrel-molecule-step-input-");
  if (!folder) return fail(folder.error());
  // FreeCAD picks its reader by the file name's extension.
  StepCopy copy{std::move(*folder), {}};
  copy.file = copy.folder.path() / "input.step";
  UniqueFd out(
      ::open(copy.file.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, 0600));
  if (!out) return fail("create " + copy.file.string() + ": " + os_error_text(errno));
  if (Status copied = copy_stream(source.stream.get(), out.get(), source.path, copy.file, limits);
      !copied) {
    return fail(copied.error());
  }
  if (!out.close()) return fail("write " + copy.file.string() + ": " + os_error_text(errno));
  return copy;
}

}  // namespace ostrel
