#include "step2glb/private_folder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "step2glb/paths.hpp"
#include "util/file.hpp"
#include "util/unique_fd.hpp"

namespace ostrel::step2glb {

namespace fs = std::filesystem;

Result<std::unique_ptr<PrivateFolder>> PrivateFolder::make(const fs::path& glb) {
  const fs::path parent = glb.parent_path();
  std::string pattern = ((parent.empty() ? fs::path(".") : parent) / ".ostrel-step2glb-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail("write " + glb.string() + ": " + os_error_text(errno));
  }
  return std::unique_ptr<PrivateFolder>(new PrivateFolder(pattern));
}

PrivateFolder::PrivateFolder(fs::path folder)
    : path_(std::move(folder)), file_(path_ / "m.glb"), bin_(path_ / "m.bin.tmp") {
  active = this;
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigfillset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    replaced_[i] = ::sigaction(kSignals[i], nullptr, &saved_[i]) == 0 &&
                   saved_[i].sa_handler != SIG_IGN &&
                   ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

PrivateFolder::~PrivateFolder() {
  for (int i = 0; i < 3; ++i) {
    if (replaced_[i]) ::sigaction(kSignals[i], &saved_[i], nullptr);
  }
  active = nullptr;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void PrivateFolder::on_signal(int sig) {
  if (const PrivateFolder* folder = active) {
    ::unlink(folder->file_.c_str());
    ::unlink(folder->bin_.c_str());
    ::rmdir(folder->path_.c_str());
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

Status PrivateFolder::place(const fs::path& glb) const {
  const Result<std::optional<mode_t>> there = check_output(glb);
  if (!there) return fail(there.error());
  const std::string where = "write " + glb.string() + ": ";
  UniqueFd written(::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!written) return fail(where + os_error_text(errno));
  if (there->has_value() && ::fchmod(written.get(), **there) != 0) {
    return fail(where + os_error_text(errno));
  }
  if (::fsync(written.get()) != 0 || !written.close()) return fail(where + os_error_text(errno));
  if (::rename(file_.c_str(), glb.c_str()) != 0) return fail(where + os_error_text(errno));
  return {};
}

}  // namespace ostrel::step2glb
