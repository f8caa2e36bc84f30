#include "commands/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include "commands/install_paths.hpp"
#include "skill/skill.hpp"
#include "status.hpp"
#include "util/utf8.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// The running program, readable even when its file has been renamed, replaced or deleted since
// it started.
constexpr const char* kRunningProgram = "/proc/self/exe";

std::error_code last_error() { return {errno, std::generic_category()}; }

// HOME, else USERPROFILE, when set (even to nothing) and valid UTF-8; else the working directory.
std::string home_directory() {
  for (const char* variable : {"HOME", "USERPROFILE"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && utf8::is_valid(value)) return value;
  }
  return ".";
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

// Copies inside the kernel where the file systems allow it (no trip through user memory, and a
// shared extent where the file system can share one); otherwise, or when nothing has been copied
// that way yet and the kernel refuses, by reading and writing.
std::error_code copy_all(int from, int to) {
  for (bool copied_any = false;;) {
    const ssize_t got = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
    if (got == 0) return {};
    if (got > 0) {
      copied_any = true;
      continue;
    }
    if (errno == EINTR) continue;
    if (copied_any || (errno != EXDEV && errno != ENOSYS && errno != EINVAL &&
                       errno != EOPNOTSUPP && errno != EPERM)) {
      return last_error();
    }
    break;
  }
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    if (std::error_code error = write_all(to, {buffer, static_cast<std::size_t>(got)})) {
      return error;
    }
  }
}

// Whether `file` is a regular file holding exactly `bytes`.
bool holds_exactly(const std::string& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool same = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
              static_cast<std::uint64_t>(info.st_size) == bytes.size();
  std::string content(same ? bytes.size() + 1 : 0, '\0');
  std::size_t filled = 0;
  while (same && filled < content.size()) {
    const ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return same && std::string_view(content.data(), filled) == bytes;
}

// Creates the file when missing and replaces all of its content.
std::error_code write_whole_file(const std::string& file, std::string_view bytes) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  std::error_code error = write_all(fd, bytes);
  if (::close(fd) != 0 && !error) error = last_error();
  return error;
}

// Opens a new file next to `target` that nobody else has: "{target}.tmp-{pid}", with a counter
// after it when a crashed run of the same process id left that name behind.
int create_temporary(const std::string& target, std::string& name) {
  const std::string stem = target + ".tmp-" + std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// Puts a copy of the running program at `target` (mode 0755) by writing it under a temporary
// name in the same directory and renaming that over the target. The target is therefore always a
// whole binary, the old one or the new one, and a copy of the old binary that is running at the
// target (which an in-place write refuses with "Text file busy") is no obstacle. The temporary
// file is removed on any failure.
std::error_code replace_with_running_program(const std::string& target) {
  const int source = ::open(kRunningProgram, O_RDONLY | O_CLOEXEC);
  if (source < 0) return last_error();
  std::string temporary;
  const int copy = create_temporary(target, temporary);
  if (copy < 0) {
    const std::error_code error = last_error();
    ::close(source);
    return error;
  }

  std::error_code error = copy_all(source, copy);
  ::close(source);
  // The mode is fixed before the rename so that the target never shows up without it; a file
  // system that refuses it still gets the binary.
  if (!error) (void)::fchmod(copy, 0755);
  if (!error && ::fsync(copy) != 0) error = last_error();
  if (::close(copy) != 0 && !error) error = last_error();
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = last_error();
  if (error) ::unlink(temporary.c_str());
  return error;
}

// Whether `target` already is the running program: the same path text, the same components, or
// (when the target exists) the same file, found through a symlinked directory, a symlink or a
// hard link. Copying a file onto itself would at best do nothing useful.
bool is_running_program(const std::string& executable, const std::string& target) {
  if (executable == target || install::same_components(executable, target)) return true;
  struct stat running {};
  struct stat existing {};
  return ::stat(kRunningProgram, &running) == 0 && ::stat(target.c_str(), &existing) == 0 &&
         running.st_dev == existing.st_dev && running.st_ino == existing.st_ino;
}

}  // namespace

Status run_install(const fs::path& bin_dir) {
  const std::string skill_dir = home_directory() + "/.claude/skills/ostrel-molecule";
  const std::string skill_file = skill_dir + "/SKILL.md";

  std::error_code error;
  fs::create_directories(skill_dir, error);
  if (error) return fail("mkdir " + skill_dir + ": " + error.message());
  // An unchanged document is left alone: rewriting it would only cost a truncation.
  if (!holds_exactly(skill_file, skill::SKILL_DOCUMENT) &&
      (error = write_whole_file(skill_file, skill::SKILL_DOCUMENT))) {
    return fail("write " + skill_file + ": " + error.message());
  }
  print_ok("Installed skill to " + skill_file);

  const fs::path executable = fs::read_symlink(kRunningProgram, error);
  if (error) return fail("current_exe: " + error.message());

  const std::string target = install::binary_target(bin_dir.native());
  const std::string shown_target = utf8::to_lossy(target);
  if (is_running_program(executable.native(), target)) {
    print_ok("Binary already at " + shown_target);
    return {};
  }

  fs::create_directories(bin_dir, error);
  if (error) return fail("mkdir " + utf8::to_lossy(bin_dir.native()) + ": " + error.message());
  if (error = replace_with_running_program(target); error) {
    return fail("copy to " + shown_target + ": " + error.message());
  }
  print_ok("Binary installed to " + shown_target);
  return {};
}

}  // namespace ostrel
