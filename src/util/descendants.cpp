#include "util/descendants.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "util/unique_fd.hpp"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

// How long the destructor gives what is left to end.
constexpr std::chrono::milliseconds kEndLimit{3000};

// Whether this process has any child at all, running or ended: cheaper than a look at /proc,
// and the usual answer is no.
bool has_children() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WSTOPPED | WCONTINUED | WNOHANG | WNOWAIT | __WALL) ==
             0 ||
         errno != ECHILD;
}

// The parent named in /proc/<pid>/stat, or -1. The line reads "pid (name) state ppid ...", where
// the name can hold anything, parentheses and spaces included, so the fields are read after its
// last ')'.
pid_t parent_of(std::string_view pid) {
  const std::string path = "/proc/" + std::string(pid) + "/stat";
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return -1;
  char buffer[512];  // the name is short (16 bytes at most), and the parent comes right after it
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n <= 0) return -1;
  std::string_view stat(buffer, static_cast<std::size_t>(n));
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos || stat.size() < name_end + 4) return -1;
  stat.remove_prefix(name_end + 4);  // ") S "
  pid_t parent = -1;
  if (std::from_chars(stat.data(), stat.data() + stat.size(), parent).ec != std::errc{}) return -1;
  return parent;
}

bool all_digits(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
}

// Kills the child, and the process group it leads when it leads one (never our own): what it
// started in that group ends at once instead of one generation at a time.
void kill_with_group(pid_t child) {
  (void)::kill(child, SIGKILL);
  const pid_t group = ::getpgid(child);
  if (group == child && group != ::getpgrp()) (void)::kill(-group, SIGKILL);
}

// Reaps the killed children, looking again at growing intervals; false when some are still
// there at the deadline (a process stuck in the kernel ends only when its system call does).
bool reap(std::vector<pid_t> pending, Clock::time_point deadline) {
  std::chrono::milliseconds pause{1};
  for (;;) {
    std::erase_if(pending, [](pid_t pid) {
      int status = 0;
      pid_t done = 0;
      do {
        done = ::waitpid(pid, &status, WNOHANG | __WALL);
      } while (done < 0 && errno == EINTR);
      return done != 0;  // reaped, or no longer ours to wait for
    });
    if (pending.empty()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds{20});
  }
}

}  // namespace

std::optional<std::vector<pid_t>> children_of_this_process() {
  const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return std::nullopt;
  const pid_t self = ::getpid();
  std::vector<pid_t> children;
  bool found_ourselves = false;
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string_view name = entry->d_name;
    if (!all_digits(name)) continue;
    pid_t pid = 0;
    std::from_chars(name.data(), name.data() + name.size(), pid);
    if (pid == self) found_ourselves = true;
    if (parent_of(name) == self) children.push_back(pid);
  }
  // A /proc that does not show us (another pid namespace's) cannot show our children either.
  if (!found_ourselves) return std::nullopt;
  return children;
}

DescendantReaper::DescendantReaper() noexcept {
  int flag = 0;
  was_subreaper_ = ::prctl(PR_GET_CHILD_SUBREAPER, &flag) == 0 && flag != 0;
  if (!was_subreaper_) (void)::prctl(PR_SET_CHILD_SUBREAPER, 1);
  if (!has_children()) return;
  try {
    std::optional<std::vector<pid_t>> children = children_of_this_process();
    if (children) {
      earlier_ = std::move(*children);
    } else {
      usable_ = false;
    }
  } catch (...) {
    usable_ = false;
  }
}

DescendantReaper::~DescendantReaper() {
  (void)end_all(kEndLimit);
  if (!was_subreaper_) (void)::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

bool DescendantReaper::end_all(std::chrono::milliseconds limit) noexcept {
  if (!usable_) return false;
  const Clock::time_point deadline = Clock::now() + limit;
  try {
    for (;;) {
      if (earlier_.empty() && !has_children()) return true;
      std::optional<std::vector<pid_t>> found = children_of_this_process();
      if (!found) return false;
      std::erase_if(
          *found, [this](pid_t pid) { return std::ranges::find(earlier_, pid) != earlier_.end(); });
      if (found->empty()) return true;
      for (const pid_t child : *found) kill_with_group(child);
      if (!reap(std::move(*found), deadline)) return false;
    }
  } catch (...) {
    return false;  // out of memory: what is left is at least killed, or ends with the group
  }
}

}  // namespace ostrel
