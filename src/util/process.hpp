#pragma once

#include <string>
#include <vector>

#include "util/result.hpp"

// Child processes: start a program found through PATH, wait for it, and keep what it printed.
namespace ostrel {

/// What happens to the child's standard output and standard error (standard input is always
/// /dev/null).
enum class ChildOutput { capture, discard };

/// How a child ended, and what it printed when its output was captured.
struct ProcessOutcome {
  int wait_status = 0;  // as filled in by waitpid
  std::string out;
  std::string err;

  /// True for a normal exit with status 0.
  bool succeeded() const;
};

/// Runs argv[0], looked up through PATH, with the given arguments (argv[0] included), this
/// process's environment and working directory, and SIGPIPE at its default action. Both pipes
/// are drained together, so a child that fills one while we wait on the other cannot stall.
/// Fails, with the system's text for the error, only when the child could not be started.
Result<ProcessOutcome> run_process(const std::vector<std::string>& argv, ChildOutput output);

/// The end of a child as the platform words it: "exit status: 1", "signal: 9 (SIGKILL)",
/// "signal: 11 (SIGSEGV), core dumped".
std::string describe_termination(int wait_status);

}  // namespace ostrel
