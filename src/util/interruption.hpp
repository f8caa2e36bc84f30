#pragma once

#include <signal.h>
#include <sys/types.h>

// SIGINT, SIGTERM and SIGHUP while the program runs a child process. The default action would end
// this process at once, orphaning the child and leaving its half-written output behind. While a
// deferral lives, such a signal is instead recorded, passed on to the registered child (unless
// the terminal already sent it to the whole process group), and the program finishes the step,
// cleans up, and then ends by that same signal.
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

/// The child that a recorded signal is passed on to; 0 for none.
void forward_interruption_to(pid_t child) noexcept;

/// The first signal recorded while a deferral lived, or 0.
int deferred_interruption() noexcept;

/// When a signal was recorded, ends the process by it with its default action (a shell then
/// shows the status 128 + its number); otherwise returns at once.
void end_by_deferred_interruption() noexcept;

}  // namespace ostrel
