#pragma once

#include <sys/types.h>

#include <filesystem>

#include "util/unique_fd.hpp"

// Files and folders that only this process's work needs, removed even when the process is
// killed outright (SIGKILL: the OOM killer, kill -9), which gives it no chance to remove them
// itself. A small process of its own, forked at the start, waits on a socket whose other end
// only we hold. When we end, the socket reads as ended: unless we told it to stand down, it
// removes what it was given (files, links, and folders with what they hold) and ends. It runs
// only system calls, so it works whatever state we were in when we forked.
namespace ostrel {

class LeftoverWatch {
 public:
  /// Starts the watcher; when it cannot be started nothing is watched, and the work goes on.
  LeftoverWatch() noexcept;
  /// Tells the watcher to stand down and reaps it: what is left is ours to remove or keep.
  ~LeftoverWatch();
  LeftoverWatch(const LeftoverWatch&) = delete;
  LeftoverWatch& operator=(const LeftoverWatch&) = delete;

  /// Removed should we end before the watcher stands down (a path of at most PATH_MAX bytes;
  /// a relative one is taken from our working folder). Every path given is removed then; one
  /// that holds something we keep must not be given.
  void add(const std::filesystem::path& path) noexcept;

  /// The watcher's process id, 0 when none runs.
  pid_t pid() const noexcept { return pid_; }

 private:
  pid_t pid_ = 0;
  UniqueFd socket_;
};

}  // namespace ostrel
