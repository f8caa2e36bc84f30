#pragma once

#include <signal.h>
#include <sys/types.h>

// SIGINT, SIGTERM and SIGHUP while the program runs a child process. The default action would end
// this process at once, orphaning the child and leaving its half-written output behind. While a
// deferral lives, such a signal is instead recorded and passed on to the registered child's
// process group (the child leads a group of its own, which the terminal's signals do not reach);
// the waiting side stops the child if it does not end soon (util/process.hpp), and the program
// cleans up and then ends by the first such signal.
namespace ostrel {

/// Installs the recording handlers for as long as it lives; deferrals nest.
class InterruptionDeferral {
 public:
  InterruptionDeferral() noexcept;
  ~InterruptionDeferral();
  InterruptionDeferral(const InterruptionDeferral&) = delete;
  InterruptionDeferral& operator=(const InterruptionDeferral&) = delete;
};

/// Blocks the three signals for as long as it lives, so that a child can be started and
/// registered before any of them is handled. previous() is the mask to give the child.
class InterruptionsBlocked {
 public:
  InterruptionsBlocked() noexcept;
  ~InterruptionsBlocked();
  InterruptionsBlocked(const InterruptionsBlocked&) = delete;
  InterruptionsBlocked& operator=(const InterruptionsBlocked&) = delete;
  const sigset_t& previous() const noexcept { return previous_; }

 private:
  sigset_t previous_;
};

/// The process group that a recorded signal is passed on to: that of a child started as the
/// leader of a group of its own; 0 for none.
void forward_interruption_to(pid_t group) noexcept;

/// The first signal recorded while a deferral lived, or 0.
int deferred_interruption() noexcept;

/// How many such signals were recorded.
int deferred_interruption_count() noexcept;

/// When a signal was recorded, ends the process by it with its default action (a shell then
/// shows the status 128 + its number); otherwise returns at once.
void end_by_deferred_interruption() noexcept;

}  // namespace ostrel
