#include "util/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "util/file.hpp"
#include "util/interruption.hpp"
#include "util/unique_fd.hpp"

namespace ostrel {
namespace {

// Links or creates a new file next to `target` under a name that nobody else has:
// "{target}.tmp-{pid}", with a counter after it when a crashed run of the same process id left
// that name behind. `make` makes the name exist and returns false with errno set when it cannot.
template <class Make>
bool claim_temporary_name(const std::string& target, std::string& name, Make make) {
  const std::string stem = target + ".tmp-" + std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
    if (make(name)) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

// Removes the temporary file unless it has been renamed into place.
class TemporaryName {
 public:
  explicit TemporaryName(const std::string& name) : name_(name) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!committed_) ::unlink(name_.c_str());
  }
  void commit() { committed_ = true; }

 private:
  const std::string& name_;
  bool committed_ = false;
};

std::string folder_of(const std::string& target) {
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  return folder.empty() ? "." : folder.string();
}

// Fills, sets the mode of and syncs the new file.
Status complete(int fd, mode_t mode, Permissions permissions,
                const std::function<Status(int fd)>& fill) {
  if (Status filled = fill(fd); !filled) return filled;
  // The mode is fixed before the file gets its name so that the target never shows up without
  // it; a file system that refuses it still gets the content.
  if (permissions == Permissions::exact) (void)::fchmod(fd, mode);
  if (::fsync(fd) != 0) return fail(os_error_text(errno));
  return {};
}

// The new file is made without a name (O_TMPFILE) and only named, then renamed over the target,
// once it is complete. Until then nothing of it shows in the folder, and when the program is
// ended meanwhile (a signal, a crash) the system drops it. The name exists only between the link
// and the rename, while the interrupting signals are held back, so an interruption cannot leave
// it behind either. Where the file system or the kernel has no unnamed files, or there is no
// /proc, it fails before anything is written, with `unsupported` set.
Status replace_by_unnamed_file(const std::string& target, mode_t mode, Permissions permissions,
                               const std::function<Status(int fd)>& fill, bool& unsupported) {
  UniqueFd file(::open(folder_of(target).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (!file) {
    unsupported = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    return fail(os_error_text(errno));
  }
  // It is named by a link made through /proc, the way an unprivileged process can; without
  // /proc, the other way is taken before anything is written.
  const std::string self = "/proc/self/fd/" + std::to_string(file.get());
  if (::access(self.c_str(), F_OK) != 0) {
    unsupported = true;
    return fail(os_error_text(errno));
  }
  if (Status done = complete(file.get(), mode, permissions, fill); !done) return done;

  const InterruptionsBlocked held_back;
  std::string temporary;
  const bool named = claim_temporary_name(target, temporary, [&](const std::string& name) {
    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  });
  if (!named) return fail(os_error_text(errno));
  TemporaryName cleanup(temporary);
  if (!file.close()) return fail(os_error_text(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
  cleanup.commit();
  return {};
}

// Where there are no unnamed files: a named one, made, filled and renamed while the
// interrupting signals are held back, so that an interruption lets it finish (or remove it)
// before it ends the program.
Status replace_by_named_file(const std::string& target, mode_t mode, Permissions permissions,
                             const std::function<Status(int fd)>& fill) {
  const InterruptionsBlocked held_back;
  std::string temporary;
  UniqueFd file;
  const bool created = claim_temporary_name(target, temporary, [&](const std::string& name) {
    file.reset(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    return static_cast<bool>(file);
  });
  if (!created) return fail(os_error_text(errno));
  TemporaryName cleanup(temporary);
  if (Status done = complete(file.get(), mode, permissions, fill); !done) return done;
  if (!file.close()) return fail(os_error_text(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
  cleanup.commit();
  return {};
}

}  // namespace

Status replace_file(const std::string& target, mode_t mode, Permissions permissions,
                    const std::function<Status(int fd)>& fill) {
  bool unsupported = false;
  Status replaced = replace_by_unnamed_file(target, mode, permissions, fill, unsupported);
  if (!replaced && unsupported) return replace_by_named_file(target, mode, permissions, fill);
  return replaced;
}

}  // namespace ostrel
