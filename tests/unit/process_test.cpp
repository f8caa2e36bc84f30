// Child processes: both pipes drained together, the standard streams the child sees, and how
// its end is described.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "util/process.hpp"

namespace ostrel {
namespace {

Result<ProcessOutcome> sh(const std::string& command, ChildOutput output = ChildOutput::capture) {
  return run_process({"sh", "-c", command}, output);
}

TEST(Process, DrainsMebibytesOnBothPipesWithoutStalling) {
  // Standard error is filled first: a reader that waits for the end of standard output before
  // touching standard error stalls once the error pipe is full. The alarm turns that into a
  // failure instead of a hung run.
  ::alarm(60);
  const Result<ProcessOutcome> outcome =
      sh("head -c 1048576 /dev/zero | tr '\\0' e >&2; head -c 1048576 /dev/zero | tr '\\0' o");
  ::alarm(0);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->succeeded());
  EXPECT_EQ(outcome->out, std::string(1 << 20, 'o'));
  EXPECT_EQ(outcome->err, std::string(1 << 20, 'e'));
}

TEST(Process, DiscardedOutputIsNotKept) {
  const Result<ProcessOutcome> outcome = sh("echo out; echo err >&2", ChildOutput::discard);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->succeeded());
  EXPECT_EQ(outcome->out, "");
  EXPECT_EQ(outcome->err, "");
}

TEST(Process, StandardInputIsEmptyWhateverOursHolds) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "leaked\n", 7), 7);
  ::close(fds[1]);
  const int saved_stdin = ::dup(0);
  ::dup2(fds[0], 0);
  ::close(fds[0]);
  const Result<ProcessOutcome> outcome = sh("cat; echo end");
  ::dup2(saved_stdin, 0);
  ::close(saved_stdin);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->out, "end\n");
}

TEST(Process, ChildGetsDefaultSigpipeEvenWhenWeIgnoreIt) {
  // An ignored signal stays ignored across exec, and a shell cannot undo that.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  const Result<ProcessOutcome> outcome = sh("kill -PIPE $$; echo survived");
  std::signal(SIGPIPE, previous);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(describe_termination(outcome->wait_status), "signal: 13 (SIGPIPE)");
  EXPECT_EQ(outcome->out, "");
}

TEST(Process, MissingProgramIsAStartFailureWithTheSystemText) {
  const Result<ProcessOutcome> outcome =
      run_process({"ostrel-no-such-program", "--flag"}, ChildOutput::capture);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "No such file or directory");
}

TEST(Process, TerminationOfRealChildren) {
  struct Case {
    const char* command;
    bool succeeded;
    const char* description;
  };
  const Case cases[] = {
      {"exit 0", true, "exit status: 0"},
      {"exit 3", false, "exit status: 3"},
      {"exit 255", false, "exit status: 255"},
      {"kill -KILL $$", false, "signal: 9 (SIGKILL)"},
      {"kill -TERM $$", false, "signal: 15 (SIGTERM)"},
  };
  for (const Case& c : cases) {
    const Result<ProcessOutcome> outcome = sh(c.command);
    ASSERT_TRUE(outcome) << c.command << ": " << outcome.error();
    EXPECT_EQ(outcome->succeeded(), c.succeeded) << c.command;
    EXPECT_EQ(describe_termination(outcome->wait_status), c.description) << c.command;
  }
}

TEST(Process, TerminationOfWaitStatuses) {
  // Built the way the kernel reports them, for the cases a test child cannot produce reliably.
  const int core_flag = 0x80;
  struct Case {
    int wait_status;
    std::string description;
  };
  const Case cases[] = {
      {SIGSEGV | core_flag, "signal: 11 (SIGSEGV), core dumped"},
      {SIGABRT | core_flag, "signal: 6 (SIGABRT), core dumped"},
      {SIGSEGV, "signal: 11 (SIGSEGV)"},
      {SIGRTMIN + 1, "signal: " + std::to_string(SIGRTMIN + 1)},  // no name to add
      {1 << 8, "exit status: 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe_termination(c.wait_status), c.description) << c.wait_status;
  }
}

}  // namespace
}  // namespace ostrel
