#include "step2glb/private_folder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <string>
#include <system_error>

#include "step2glb/paths.hpp"
#include "util/file.hpp"
#include "util/unique_fd.hpp"

namespace ostrel::step2glb {

namespace fs = std::filesystem;

namespace {

// Copies `text` into `buffer` with its terminating NUL; false when it does not fit.
bool copy_name(const std::string& text, std::array<char, PATH_MAX>& buffer) {
  if (text.size() >= buffer.size()) return false;
  std::copy(text.begin(), text.end(), buffer.begin());
  buffer[text.size()] = '\0';
  return true;
}

}  // namespace

// The handlers are in place before the folder is made, and each name is in place before what
// it names can exist: a signal at any moment finds what there is to remove.
Result<std::unique_ptr<PrivateFolder>> PrivateFolder::make(const fs::path& glb) {
  const fs::path parent = glb.parent_path();
  const std::string pattern =
      ((parent.empty() ? fs::path(".") : parent) / ".ostrel-step2glb-XXXXXX");
  std::unique_ptr<PrivateFolder> folder(new PrivateFolder());
  if (!copy_name(pattern, folder->folder_name_)) {
    return fail("write " + glb.string() + ": " + os_error_text(ENAMETOOLONG));
  }
  folder->stage_.store(1, std::memory_order_release);
  if (::mkdtemp(folder->folder_name_.data()) == nullptr) {
    return fail("write " + glb.string() + ": " + os_error_text(errno));
  }
  folder->path_ = folder->folder_name_.data();
  folder->file_ = folder->path_ / "m.glb";
  folder->bin_ = folder->path_ / "m.bin.tmp";
  if (!copy_name(folder->file_, folder->file_name_) ||
      !copy_name(folder->bin_, folder->bin_name_)) {
    return fail("write " + glb.string() + ": " + os_error_text(ENAMETOOLONG));
  }
  folder->stage_.store(2, std::memory_order_release);
  return folder;
}

namespace {

// The signals whose default action ends the program, but for those with handlers of their own
// (the faults, SIGXCPU) and those that cannot be caught (SIGKILL).
constexpr int kEndingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTRAP,   SIGUSR1, SIGUSR2,
                                  SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXFSZ, SIGVTALRM,
                                  SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

}  // namespace

PrivateFolder::PrivateFolder() {
  active = this;
  struct sigaction action = {};
  action.sa_handler = on_signal;
  sigfillset(&action.sa_mask);
  const auto take = [&](int sig) {
    if (replaced_ == kMostSignals) return;
    struct sigaction& saved = saved_[replaced_];
    if (::sigaction(sig, nullptr, &saved) == 0 && saved.sa_handler != SIG_IGN &&
        ::sigaction(sig, &action, nullptr) == 0) {
      signals_[replaced_++] = sig;
    }
  };
  for (const int sig : kEndingSignals) take(sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) take(sig);
}

// The folder goes before the handlers do: a signal meanwhile finds it gone or removes it.
PrivateFolder::~PrivateFolder() {
  if (!path_.empty()) {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  active = nullptr;
  for (std::size_t i = 0; i < replaced_; ++i) ::sigaction(signals_[i], &saved_[i], nullptr);
}

void PrivateFolder::remove_active() noexcept {
  if (const PrivateFolder* folder = active) {
    const int stage = folder->stage_.load(std::memory_order_acquire);
    if (stage >= 2) {
      ::unlink(folder->file_name_.data());
      ::unlink(folder->bin_name_.data());
    }
    if (stage >= 1) ::rmdir(folder->folder_name_.data());
  }
}

void PrivateFolder::on_signal(int sig) {
  remove_active();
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
