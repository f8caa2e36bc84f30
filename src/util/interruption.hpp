#pragma once

#include <signal.h>
#include <sys/types.h>

// Signals that reach the program while it runs a child process. The child leads a process group
// of its own, which neither the terminal's signals nor those sent to this process reach, so each
// is passed on by hand while a deferral lives. Only signals whose action is the default are taken
// over; one that whoever started us ignores (nohup, a background job) or handles stays as it is.
//
// | Signals                                     | Default  | While a deferral lives               |
// |---------------------------------------------|----------|--------------------------------------|
// | HUP INT QUIT TERM USR1 USR2 ALRM VTALRM     | end      | recorded and passed on to the        |
// | PROF XCPU STKFLT IO PWR, RTMIN to RTMAX     |          | child's group; the program cleans up |
// |                                             |          | and then ends by the first of them   |
// | ILL TRAP ABRT BUS FPE SEGV SYS, sent by     | end      | the same                             |
// | another process                             |          |                                      |
// | the same, raised by a fault of our own or   | end      | the child's group is killed, and the |
// | by ourselves (abort)                        |          | signal ends the program at once      |
// | TSTP TTIN TTOU                              | stop     | passed on to the child's group, then |
// |                                             |          | the program stops by it; once it     |
// |                                             |          | goes on, CONT is passed on           |
// | PIPE XFSZ                                   | end      | left alone: they come from our own   |
// |                                             |          | writes, which the program ignores    |
// |                                             |          | and reports as failed writes         |
// | KILL STOP                                   | end/stop | cannot be caught                     |
//
// The terminal stops a job as a whole (TSTP), or a background job that reads it or writes to it
// (TTIN, TTOU); the child, which reads /dev/null and writes to pipes, meets the last two only when
// someone sends them, and then it stops with us like the rest of the job.
//
// The waiting side stops the child if it does not end soon (util/process.hpp), and the program
// ends by the recorded signal once it has cleaned up (end_by_deferred_interruption).
namespace ostrel {

/// Installs the handlers for as long as it lives; deferrals nest.
class InterruptionDeferral {
 public:
  InterruptionDeferral() noexcept;
  ~InterruptionDeferral();
  InterruptionDeferral(const InterruptionDeferral&) = delete;
  InterruptionDeferral& operator=(const InterruptionDeferral&) = delete;
};

/// Blocks the signals that end or stop the program from outside for as long as it lives, so
/// that a child can be started and registered, or a file put in place, before any of them is
/// handled. previous() is the mask to give a child, or to wait with.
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
