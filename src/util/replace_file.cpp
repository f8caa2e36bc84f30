#include "util/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/file.hpp"
#include "util/unique_fd.hpp"

namespace ostrel {
namespace {

// Opens a new file next to `target` that nobody else has: "{target}.tmp-{pid}", with a counter
// after it when a crashed run of the same process id left that name behind.
UniqueFd create_temporary(const std::string& target, mode_t mode, std::string& name) {
  const std::string stem = target + ".tmp-" + std::to_string(::getpid());
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = attempt == 0 ? stem : stem + "." + std::to_string(attempt);
    UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd || errno != EEXIST) return fd;
  }
  return UniqueFd();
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

}  // namespace

Status replace_file(const std::string& target, mode_t mode, Permissions permissions,
                    const std::function<Status(int fd)>& fill) {
  std::string temporary;
  UniqueFd file = create_temporary(target, mode, temporary);
  if (!file) return fail(os_error_text(errno));
  TemporaryName cleanup(temporary);

  if (Status filled = fill(file.get()); !filled) return filled;
  // The mode is fixed before the rename so that the target never shows up without it; a file
  // system that refuses it still gets the content.
  if (permissions == Permissions::exact) (void)::fchmod(file.get(), mode);
  if (::fsync(file.get()) != 0) return fail(os_error_text(errno));
  if (!file.close()) return fail(os_error_text(errno));
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(os_error_text(errno));
  cleanup.commit();
  return {};
}

}  // namespace ostrel
