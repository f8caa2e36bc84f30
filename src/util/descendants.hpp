#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

// Whatever a child process starts and leaves behind. A process that leaves the child's process
// group (setsid, setpgid) is out of reach of a signal to that group, and once the process that
// started it ends, the system hands it to the nearest "child subreaper" among its ancestors, or
// to init. While a DescendantReaper lives this process is such a subreaper, so that every such
// process becomes a child of ours, which we can find, kill and reap.
namespace ostrel {

/// The processes whose parent is this process, running or ended and not yet waited for, found
/// through /proc; nothing when /proc cannot be read.
std::optional<std::vector<pid_t>> children_of_this_process();

/// Makes this process a child subreaper for as long as it lives (unless it already was one),
/// and ends whatever came under it on the way out.
class DescendantReaper {
 public:
  DescendantReaper() noexcept;
  /// Ends every child that came since (end_all, for a few seconds at most), then gives up
  /// being a subreaper when it was not one before.
  ~DescendantReaper();
  DescendantReaper(const DescendantReaper&) = delete;
  DescendantReaper& operator=(const DescendantReaper&) = delete;

  /// Kills every child of ours that was not there when this was made, each with the process
  /// group it leads, and reaps it; again and again, as what they started is handed to us, until
  /// none is left or `limit` has passed. True when none is left. Children that were there before
  /// are left alone.
  bool end_all(std::chrono::milliseconds limit) noexcept;

 private:
  bool was_subreaper_ = false;
  bool usable_ = true;  // false when the children already there could not be listed
  std::vector<pid_t> earlier_;
};

}  // namespace ostrel
