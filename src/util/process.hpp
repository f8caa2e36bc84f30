#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "util/result.hpp"

// Child processes: start a program found through PATH, wait for it, and keep what it printed.
namespace ostrel {

/// What happens to the child's standard output and standard error (standard input is always
/// /dev/null).
enum class ChildOutput { capture, discard };

/// How much of each captured stream is kept: its end, where a failing program says why.
inline constexpr std::size_t kCaptureLimit = std::size_t{64} * 1024;

/// How a child ended, and what it printed when its output was captured: the last
/// kCaptureLimit bytes of each stream, and how many bytes before them were dropped.
struct ProcessOutcome {
  int wait_status = 0;  // as filled in by waitpid
  std::string out;
  std::string err;
  std::size_t out_dropped = 0;
  std::size_t err_dropped = 0;
  /// The signal that stopped the child on its own (SIGTTIN, SIGTTOU, SIGSTOP, …), for which its
  /// group was killed; 0 when it was never found stopped.
  int stopped_by = 0;

  /// True for a normal exit with status 0.
  bool succeeded() const;
};

/// Runs argv[0], looked up through PATH, with the given arguments (argv[0] included), this
/// process's environment and working directory, SIGPIPE and SIGXFSZ at their default actions,
/// as the leader of a process group of its own, and waits for it however long it takes. The
/// child and everything in its group are killed when we end, even by SIGKILL, so that nothing of
/// it goes on working for nobody: the child by PR_SET_PDEATHSIG, its group by a pipe whose read
/// end the group holds (owner the group, signal SIGKILL) and whose write end only we hold. Both
/// pipes are drained together, so a child that fills one while we wait on the other cannot
/// stall. Once the child has ended, whatever it left running in its group is killed; pipes that
/// such a process holds open are read for a few seconds at most. Whatever it started outside its
/// group (setsid) is handed to us when its parent ends (util/descendants.hpp), and is killed and
/// reaped too: when this returns, no process the child started is left, running or ended.
///
/// A signal that would end us (SIGINT, SIGTERM, SIGQUIT and the rest of the table in
/// util/interruption.hpp) that reaches us meanwhile is passed on to the child's group and
/// recorded. From then on the wait ends as soon as the child has ended, and the group is killed
/// when the child has not ended within a few seconds or a second such signal comes. A signal that
/// stops us (SIGTSTP) stops the child's group with us, and it goes on with us. A child stopped
/// otherwise (it touched the terminal from its background group, or someone sent it SIGSTOP)
/// would wait for nobody: its group is killed, and `stopped_by` says by which signal it stopped.
/// Fails, with the system's text for the
/// error, when the child could not be started, and with "interrupted" when such a signal came
/// before it was.
Result<ProcessOutcome> run_process(const std::vector<std::string>& argv, ChildOutput output);

/// The end of a child as the platform words it: "exit status: 1", "signal: 9 (SIGKILL)",
/// "signal: 11 (SIGSEGV), core dumped".
std::string describe_termination(int wait_status);

}  // namespace ostrel
