#include "commands/install.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include "console/console.hpp"
#include "skill/skill.hpp"
#include "util/file.hpp"
#include "util/file_copy.hpp"
#include "util/path_components.hpp"
#include "util/replace_file.hpp"
#include "util/unique_fd.hpp"
#include "util/utf8.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// The running program, readable even when its file has been renamed, replaced or deleted since
// it started.
constexpr const char* kRunningProgram = "/proc/self/exe";

// HOME, else USERPROFILE, when set (even to nothing) and valid UTF-8; else the working directory.
// Deliberately not the configuration directory's rule of api/credentials.cpp (HOME when not
// empty, else the password database): each is fixed as it is, for the files it finds.
std::string home_directory(const Environment& environment) {
  for (const char* variable : {"HOME", "USERPROFILE"}) {
    const std::string* value = environment.find(variable);
    if (value != nullptr && utf8::is_valid(*value)) return *value;
  }
  return ".";
}

Status last_failure() { return fail(os_error_text(errno)); }

// Writes the skill document afresh every time, under a new name that is then renamed over the
// skill file: a link at the skill file is replaced, never written through, and a reader never
// sees a part of the document.
Status write_skill_file(const std::string& skill_file) {
  return replace_file(skill_file, 0666, Permissions::masked,
                      [](int fd) { return write_all(fd, skill::SKILL_DOCUMENT); });
}

// Puts a copy of the running program at `target` (mode 0755) the same way. The target is
// therefore always a whole binary, the old one or the new one, and a copy of the old binary that
// is running at the target (which an in-place write refuses with "Text file busy") is no
// obstacle.
Status replace_with_running_program(const std::string& target) {
  const UniqueFd source(::open(kRunningProgram, O_RDONLY | O_CLOEXEC));
  if (!source) return last_failure();
  return replace_file(target, 0755, Permissions::exact,
                      [&source](int fd) { return copy_all(source.get(), fd); });
}

// Whether `target` already is the running program: the same path text, the same components, or
// (when the target exists) the same file, found through a symlinked directory, a symlink or a
// hard link. Copying a file onto itself would at best do nothing useful. The running program is
// the file that opening /proc/self/exe gives, as for the copy itself: under a user-mode emulator
// the link names the emulator, while opening it gives the program. A program that may not be
// read is looked at through the link.
bool is_running_program(const std::string& executable, const std::string& target) {
  if (executable == target || same_components(executable, target)) return true;
  struct stat running = {};
  struct stat existing = {};
  const UniqueFd opened(::open(kRunningProgram, O_RDONLY | O_CLOEXEC));
  const bool found =
      opened ? ::fstat(opened.get(), &running) == 0 : ::stat(kRunningProgram, &running) == 0;
  return found && ::stat(target.c_str(), &existing) == 0 && running.st_dev == existing.st_dev &&
         running.st_ino == existing.st_ino;
}

}  // namespace

namespace install {

std::string binary_target(std::string_view bin_dir) {
  std::string target(bin_dir);
  if (!target.empty() && target.back() != '/') target += '/';
  target += "ostrel-molecule";
  return target;
}

}  // namespace install

Status cmd::Install::run(const api::Session& session, Console& console) const {
  const Environment& environment = session.environment;
  const std::string skill_dir = home_directory(environment) + "/.claude/skills/ostrel-molecule";
  const std::string skill_file = skill_dir + "/SKILL.md";

  std::error_code error;
  fs::create_directories(skill_dir, error);
  if (error) return fail("mkdir " + skill_dir + ": " + os_error_text(error.value()));
  if (Status written = write_skill_file(skill_file); !written) {
    return fail("write " + skill_file + ": " + written.error());
  }
  console.ok("Installed skill to " + skill_file);

  const fs::path executable = fs::read_symlink(kRunningProgram, error);
  if (error) return fail("current_exe: " + os_error_text(error.value()));

  const std::string target = install::binary_target(bin_dir.native());
  const std::string shown_target = utf8::to_lossy(target);
  if (is_running_program(executable.native(), target)) {
    console.ok("Binary already at " + shown_target);
    return {};
  }

  fs::create_directories(bin_dir, error);
  if (error) {
    return fail("mkdir " + utf8::to_lossy(bin_dir.native()) + ": " + os_error_text(error.value()));
  }
  if (Status copied = replace_with_running_program(target); !copied) {
    return fail("copy to " + shown_target + ": " + copied.error());
  }
  console.ok("Binary installed to " + shown_target);
  return {};
}

}  // namespace ostrel
