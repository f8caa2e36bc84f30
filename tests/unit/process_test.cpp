// Child processes: both pipes drained together, the standard streams the child sees, signals
// passed on, what the child leaves behind, and how its end is described.
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "util/interruption.hpp"
#include "util/process.hpp"

namespace ostrel {
namespace {

Result<ProcessOutcome> sh(const std::string& command, ChildOutput output = ChildOutput::capture) {
  return run_process({"sh", "-c", command}, output);
}

// A cross build's tests run under user-mode emulation, which says so in OSTREL_EMULATOR.
bool under_emulation() {
  const char* emulator = std::getenv("OSTREL_EMULATOR");
  return emulator != nullptr && *emulator != '\0';
}

TEST(Process, DrainsMebibytesOnBothPipesWithoutStallingAndKeepsTheirEnds) {
  // Standard error is filled first: a reader that waits for the end of standard output before
  // touching standard error stalls once the error pipe is full. The alarm turns that into a
  // failure instead of a hung run.
  ::alarm(60);
  const Result<ProcessOutcome> outcome =
      sh("head -c 1048576 /dev/zero | tr '\\0' e >&2; echo E >&2; "
         "head -c 1048576 /dev/zero | tr '\\0' o; echo O");
  ::alarm(0);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_TRUE(outcome->succeeded());
  EXPECT_EQ(outcome->out, std::string(kCaptureLimit - 2, 'o') + "O\n");
  EXPECT_EQ(outcome->err, std::string(kCaptureLimit - 2, 'e') + "E\n");
  EXPECT_EQ(outcome->out_dropped, (1u << 20) + 2 - kCaptureLimit);
  EXPECT_EQ(outcome->err_dropped, (1u << 20) + 2 - kCaptureLimit);
}

TEST(Process, OutputWithinTheLimitIsKeptWhole) {
  const Result<ProcessOutcome> outcome = sh("head -c 65536 /dev/zero | tr '\\0' o; echo err >&2");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->out, std::string(kCaptureLimit, 'o'));
  EXPECT_EQ(outcome->err, "err\n");
  EXPECT_EQ(outcome->out_dropped + outcome->err_dropped, 0u);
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

// Run in a process of its own (a death test), since the recorded signal stays for good.
void terminate_while_a_child_runs() {
  // The child asks for it itself, so the signal surely comes while it runs. Being a shell that
  // then waits for sleep, it has to be ended by the signal we pass on.
  const Result<ProcessOutcome> outcome = sh("kill -TERM $PPID; exec sleep 30");
  if (!outcome) std::_Exit(10);
  if (describe_termination(outcome->wait_status) != "signal: 15 (SIGTERM)") std::_Exit(11);
  if (deferred_interruption() != SIGTERM) std::_Exit(12);
  // We are still here, but nothing more is started; the default action is back.
  if (run_process({"true"}, ChildOutput::discard) != fail("interrupted")) std::_Exit(13);
  struct sigaction now = {};
  if (::sigaction(SIGTERM, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) std::_Exit(14);
  end_by_deferred_interruption();
  std::_Exit(15);
}

TEST(ProcessDeathTest, TerminationSentToUsIsPassedOnToTheChildAndEndsUsAfterIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(terminate_while_a_child_runs(), testing::KilledBySignal(SIGTERM), "");
}

// A child that ignores the signal passed on to it: killed, with its group, after the grace
// period.
void terminate_while_a_deaf_child_runs() {
  const Result<ProcessOutcome> outcome = sh("trap '' TERM INT HUP; kill -TERM $PPID; sleep 60");
  if (!outcome) std::_Exit(10);
  if (describe_termination(outcome->wait_status) != "signal: 9 (SIGKILL)") std::_Exit(11);
  end_by_deferred_interruption();
  std::_Exit(12);
}

TEST(ProcessDeathTest, ChildThatIgnoresTheSignalIsKilledAndWeEndByIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(terminate_while_a_deaf_child_runs(), testing::KilledBySignal(SIGTERM), "");
}

// Signals beyond SIGTERM that would end us: sent by the child itself, passed on to it, and ending
// us once it has ended. SIGABRT stands for the signals of a crash, which are passed on like the
// rest when another process sends them.
void end_by_signal_while_a_child_runs(int sig) {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  const Result<ProcessOutcome> outcome =
      sh("kill -" + std::to_string(sig) + " $PPID; exec sleep 30");
  if (!outcome) std::_Exit(10);
  if (!WIFSIGNALED(outcome->wait_status) || WTERMSIG(outcome->wait_status) != sig) std::_Exit(11);
  if (deferred_interruption() != sig) std::_Exit(12);
  end_by_deferred_interruption();
  std::_Exit(13);
}

TEST(ProcessDeathTest, EverySignalThatWouldEndUsIsPassedOnAndEndsUsAfterTheChild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int sig : {SIGQUIT, SIGUSR1, SIGALRM, SIGRTMIN + 1, SIGABRT}) {
    // The emulator keeps real-time signals of its own and numbers the program's anew, so a
    // death by one reads back as another number.
    if (under_emulation() && sig >= SIGRTMIN) continue;
    EXPECT_EXIT(end_by_signal_while_a_child_runs(sig), testing::KilledBySignal(sig), "") << sig;
  }
}

// The pids a test child wrote to `path`, one a line.
std::vector<pid_t> pids_in(const std::string& path) {
  std::ifstream file(path);
  std::vector<pid_t> pids;
  for (pid_t pid = 0; file >> pid;) pids.push_back(pid);
  return pids;
}

// A crash of our own cannot wait for the child: its group is killed before we end.
void abort_while_a_child_runs(const std::string& pid_file) {
  const InterruptionDeferral deferral;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  char sleep[] = "sleep";
  char seconds[] = "30";
  char* argv[] = {sleep, seconds, nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sleep", nullptr, &attr, argv, nullptr) != 0) std::_Exit(10);
  std::ofstream(pid_file) << pid << "\n";
  forward_interruption_to(pid);
  std::abort();
}

TEST(ProcessDeathTest, CrashOfOurOwnKillsTheChildsGroupFirst) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string pid_file = testing::TempDir() + "/ostrel-process-test-crash";
  EXPECT_EXIT(abort_while_a_child_runs(pid_file), testing::KilledBySignal(SIGABRT), "");
  const std::vector<pid_t> pids = pids_in(pid_file);
  std::remove(pid_file.c_str());
  ASSERT_EQ(pids.size(), 1u);
  // Gone once init, which inherited it, has reaped it.
  for (int i = 0; i < 100 && ::kill(pids[0], 0) == 0; ++i) ::usleep(50 * 1000);
  EXPECT_NE(::kill(pids[0], 0), 0) << "the child outlived the crash";
}

TEST(Process, WhatTheChildStartedOutsideItsGroupIsKilledAndReapedBeforeTheCallReturns) {
  if (under_emulation()) {
    GTEST_SKIP() << "the emulator refuses prctl(PR_SET_CHILD_SUBREAPER), which this needs";
  }
  // Each writes the pid of a process that left the child's session and ignores what it can;
  // "daemon" leaves twice, so that its parent ends at once and it is orphaned.
  const std::string pid_file = testing::TempDir() + "/ostrel-process-test-escapee";
  ::setenv("ESCAPEE",
           ("trap '' HUP INT QUIT TERM; echo $$ >> " + pid_file + "; exec sleep 600").c_str(), 1);
  const std::string wait = " until [ -s " + pid_file + " ]; do sleep 0.01; done; ";
  struct Case {
    std::string command;
    const char* description;
  };
  const Case cases[] = {
      {"setsid sh -c \"$ESCAPEE\" & " + wait + "exit 0", "exit status: 0"},
      {"setsid sh -c 'setsid sh -c \"$ESCAPEE\" &' </dev/null >/dev/null 2>&1 & " + wait + "exit 3",
       "exit status: 3"},
      {"setsid sh -c \"$ESCAPEE\" >/dev/null 2>&1 & " + wait + "kill -KILL $$",
       "signal: 9 (SIGKILL)"},
  };
  for (const Case& c : cases) {
    std::remove(pid_file.c_str());
    const Result<ProcessOutcome> outcome = sh(c.command);
    ASSERT_TRUE(outcome) << c.command << ": " << outcome.error();
    EXPECT_EQ(describe_termination(outcome->wait_status), c.description) << c.command;
    const std::vector<pid_t> pids = pids_in(pid_file);
    ASSERT_EQ(pids.size(), 1u) << c.command;
    // Not even a zombie is left: it was reaped, not only killed.
    EXPECT_NE(::kill(pids[0], 0), 0) << c.command << ": the escaped process outlived the call";
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1) << c.command << ": a child of ours is left";
    int subreaper = -1;
    ASSERT_EQ(::prctl(PR_GET_CHILD_SUBREAPER, &subreaper), 0);
    EXPECT_EQ(subreaper, 0) << "we stay a subreaper after the call";
  }
  std::remove(pid_file.c_str());
  ::unsetenv("ESCAPEE");
}

TEST(Process, ChildrenThatWereThereBeforeTheCallAreLeftAlone) {
  char sleep[] = "sleep";
  char seconds[] = "600";
  char* argv[] = {sleep, seconds, nullptr};
  pid_t earlier = 0;
  ASSERT_EQ(posix_spawnp(&earlier, "sleep", nullptr, nullptr, argv, nullptr), 0);
  const Result<ProcessOutcome> outcome = sh("setsid sleep 600 >/dev/null 2>&1 & exit 0");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(::waitpid(earlier, nullptr, WNOHANG), 0) << "a child of the caller was ended";
  ::kill(earlier, SIGKILL);
  EXPECT_EQ(::waitpid(earlier, nullptr, 0), earlier);
}

TEST(Process, WhatAnEndedChildLeftHoldingItsPipesIsNotWaitedForAndIsKilled) {
  // The background sleep keeps both pipes open long after the shell exited.
  const std::string pid_file = testing::TempDir() + "/ostrel-process-test-straggler";
  const Result<ProcessOutcome> outcome =
      sh("sleep 600 & echo $! > " + pid_file + "; echo done; echo why >&2; exit 3");
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(describe_termination(outcome->wait_status), "exit status: 3");
  EXPECT_EQ(outcome->out, "done\n");
  EXPECT_EQ(outcome->err, "why\n");
  FILE* file = std::fopen(pid_file.c_str(), "r");
  ASSERT_NE(file, nullptr);
  int straggler = 0;
  ASSERT_EQ(std::fscanf(file, "%d", &straggler), 1);
  std::fclose(file);
  std::remove(pid_file.c_str());
  // Killed at once; gone once whoever inherited it has reaped it.
  for (int i = 0; i < 100 && ::kill(straggler, 0) == 0; ++i) ::usleep(50 * 1000);
  EXPECT_NE(::kill(straggler, 0), 0) << "the background process outlived the call";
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
