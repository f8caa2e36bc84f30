#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>

#include "util/descendants.hpp"
#include "util/file.hpp"
#include "util/interruption.hpp"
#include "util/unique_fd.hpp"

extern char** environ;

namespace ostrel {
namespace {

// A descriptor numbered 3 or more, close-on-exec, in place of `fd`.
Status lift(UniqueFd& fd) {
  if (fd.get() > 2) return {};
  const int lifted = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
  if (lifted < 0) return fail(os_error_text(errno));
  fd.reset(lifted);
  return {};
}

// A close-on-exec pipe whose ends are never 0, 1 or 2: when the caller's own standard streams
// are closed, a pipe end could otherwise land on a number the child's dup2 calls overwrite.
Status open_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  if (Status s = lift(read_end); !s) return s;
  return lift(write_end);
}

// What the child gets: /dev/null as standard input, and standard output and standard error into
// new pipes or to /dev/null; and the read end of the pipe that ends its process group with us.
struct ChildFds {
  UniqueFd null;
  UniqueFd out_read, out_write, err_read, err_write;
  // The write end stays with us alone; the child's group holds the read end, which signals the
  // group (SIGKILL) once no write end is left, that is once we have ended, however we ended.
  UniqueFd lifeline_read, lifeline_write;
};

Status open_child_fds(ChildOutput output, ChildFds& fds) {
  fds.null.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!fds.null) return fail(os_error_text(errno));
  if (Status s = lift(fds.null); !s) return s;
  if (output == ChildOutput::capture) {
    if (Status s = open_pipe(fds.out_read, fds.out_write); !s) return s;
    if (Status s = open_pipe(fds.err_read, fds.err_write); !s) return s;
  }
  return open_pipe(fds.lifeline_read, fds.lifeline_write);
}

// What the child does between fork and exec, with only calls that are safe there.
struct ExecPlan {
  char* const* argv;
  int streams[3];  // what becomes its standard input, output and error
  int lifeline;    // the read end of the lifeline
  int report;      // close-on-exec: where the errno of a failed step goes
  pid_t parent;
  const sigset_t* mask;
};

[[noreturn]] void report_and_exit(int report, int error) noexcept {
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// The child leads a process group of its own, so that it and whatever it starts can be stopped
// together. It is killed when we end (PR_SET_PDEATHSIG), and so is everything in its group (the
// lifeline, whose owner is the group and whose signal is SIGKILL): even when we are killed
// ourselves, nothing of it goes on working for nobody. Handlers of ours go back to their default
// actions before the signal mask is restored, and so do SIGPIPE and SIGXFSZ, which the driver
// ignores (an ignored signal stays ignored across exec).
[[noreturn]] void become_child(const ExecPlan& plan) noexcept {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction action = {};
    if (::sigaction(sig, nullptr, &action) != 0) continue;
    const bool handled = (action.sa_flags & SA_SIGINFO) != 0 ||
                         (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
    if (handled || sig == SIGPIPE || sig == SIGXFSZ) {
      struct sigaction fallback = {};
      fallback.sa_handler = SIG_DFL;
      (void)::sigaction(sig, &fallback, nullptr);
    }
  }
  if (::setpgid(0, 0) != 0) report_and_exit(plan.report, errno);
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(plan.report, errno);
  if (::getppid() != plan.parent) ::_exit(127);  // we ended before the line above
  const int flags = ::fcntl(plan.lifeline, F_GETFL);
  if (flags < 0 || ::fcntl(plan.lifeline, F_SETOWN, -::getpid()) != 0 ||
      ::fcntl(plan.lifeline, F_SETSIG, SIGKILL) != 0 ||
      ::fcntl(plan.lifeline, F_SETFL, flags | O_ASYNC) != 0 ||
      ::fcntl(plan.lifeline, F_SETFD, 0) != 0) {
    report_and_exit(plan.report, errno);
  }
  for (int fd = 0; fd < 3; ++fd) {
    if (::dup2(plan.streams[fd], fd) < 0) report_and_exit(plan.report, errno);
  }
  (void)::sigprocmask(SIG_SETMASK, plan.mask, nullptr);
  ::execvp(plan.argv[0], plan.argv);
  report_and_exit(plan.report, errno);
}

// Starts the child; fails with the system's text when it could not be started or its program
// could not be run.
Result<pid_t> start_child(const ExecPlan& without_report) {
  UniqueFd report_read, report_write;
  if (Status s = open_pipe(report_read, report_write); !s) return fail(s.error());
  ExecPlan plan = without_report;
  plan.report = report_write.get();
  plan.parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid < 0) return fail(os_error_text(errno));
  if (pid == 0) become_child(plan);
  report_write.reset();
  // Ends at the exec, which closes the child's end, or with the errno of the step that failed.
  int error = 0;
  ssize_t n = 0;
  do {
    n = ::read(report_read.get(), &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n != static_cast<ssize_t>(sizeof error)) return pid;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return fail(os_error_text(error));
}

// A started child, leading its own process group, registered to receive a deferred
// interruption. Its end can be awaited through `end_fd` where the system offers one. One that
// is dropped without having been reaped (an early return, an exception) is killed with its
// group and reaped, so that no child outlives the program.
class Child {
 public:
  explicit Child(pid_t pid) noexcept
      : pid_(pid), end_fd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {
    forward_interruption_to(pid);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0) return;
    kill_group();
    (void)reap();
  }

  /// Readable once the child has ended; -1 where the system has no such descriptor.
  int end_fd() const noexcept { return end_fd_.get(); }

  /// True once the child has ended; it stays unreaped, so its group cannot be reused meanwhile.
  bool ended() const noexcept {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
  }

  /// The signal that stopped the child, when it is stopped; 0 otherwise. A stop that came with
  /// ours is never seen here: we pass SIGCONT on before we look again.
  int stopped_by() const noexcept {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WSTOPPED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0 || info.si_code != CLD_STOPPED) {
      return 0;
    }
    return info.si_status;
  }

  /// Kills the child and everything still in its process group.
  void kill_group() const noexcept { (void)::kill(-pid_, SIGKILL); }

  /// The wait status; the child must have ended or be about to.
  Result<int> reap() {
    forward_interruption_to(0);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return fail(os_error_text(errno));
    }
    pid_ = 0;
    return status;
  }

 private:
  pid_t pid_;
  UniqueFd end_fd_;
};

// What the child printed on one stream: its last kCaptureLimit bytes and how many came before.
struct Tail {
  std::string* kept;
  std::size_t* dropped;

  void append(const char* data, std::size_t n) const {
    kept->append(data, n);
    // Trimmed in batches, so that each byte is moved a bounded number of times.
    if (kept->size() >= 2 * kCaptureLimit) trim();
  }
  void trim() const {
    if (kept->size() <= kCaptureLimit) return;
    const std::size_t excess = kept->size() - kCaptureLimit;
    kept->erase(0, excess);
    *dropped += excess;
  }
};

using Clock = std::chrono::steady_clock;

// How long a child has to end once an interruption was passed on to it, and how long its pipes
// are still read after it ended, before it and its process group are killed.
constexpr std::chrono::milliseconds kGracePeriod{3000};
// How often the child is looked at: whether it ended, where the system cannot tell us when it
// does, and whether it was stopped, which the system does not tell us through the descriptor.
constexpr std::chrono::milliseconds kLookInterval{100};

// Reads what is readable on the pipes still open; false, with errno set, on a read error.
bool read_ready(pollfd* pipes, Tail* sinks, char* buffer, std::size_t size) {
  for (int i = 0; i < 2; ++i) {
    if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
    const ssize_t n = ::read(pipes[i].fd, buffer, size);
    if (n > 0) {
      sinks[i].append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      pipes[i].fd = -1;  // poll skips negative descriptors
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Reads both pipes (when captured) until each reports end of file, whichever the child writes
// first, and returns once the child has ended. Signals are handled only while it sleeps in
// ppoll, so none can slip in between a look and the sleep. After an interruption it stops
// reading as soon as the child has ended (what it started may hold the pipes), and kills the
// child's group when the child has not ended within the grace period or a second interruption
// comes. A child found stopped by a signal that did not stop us too (one that touched the
// terminal from its background group, or was sent SIGSTOP) would wait for nobody: its group is
// killed at once, and the signal recorded. Pipes that stay open after the child ended without
// an interruption are read for the grace period.
Status supervise(Child& child, int out_fd, int err_fd, ProcessOutcome& outcome) {
  const InterruptionsBlocked blocked;
  pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {child.end_fd(), POLLIN, 0}};
  Tail sinks[2] = {{&outcome.out, &outcome.out_dropped}, {&outcome.err, &outcome.err_dropped}};
  std::optional<Clock::time_point> deadline;
  bool ended = false;
  bool killed = false;
  char buffer[65536];
  for (;;) {
    const bool interrupted = deferred_interruption() != 0;
    const bool abandoned = interrupted || outcome.stopped_by != 0;
    const bool pipes_open = fds[0].fd >= 0 || fds[1].fd >= 0;
    if (!ended && child.ended()) {
      ended = true;
      fds[2].fd = -1;
      if (!abandoned && pipes_open) deadline = Clock::now() + kGracePeriod;
    }
    if (ended && (abandoned || !pipes_open)) break;
    if (!ended && !killed) {
      if (const int sig = child.stopped_by(); sig != 0) {
        outcome.stopped_by = sig;
        child.kill_group();
        killed = true;
        continue;
      }
    }
    if (interrupted && !ended && !deadline) deadline = Clock::now() + kGracePeriod;
    const bool overdue = deadline && Clock::now() >= *deadline;
    if (ended && overdue) break;
    if (!killed && (overdue || deferred_interruption_count() > 1)) {
      child.kill_group();
      killed = true;
    }
    std::optional<Clock::duration> wait;
    if (deadline && !killed) wait = std::max(Clock::duration::zero(), *deadline - Clock::now());
    if (!ended) wait = wait ? std::min<Clock::duration>(*wait, kLookInterval) : kLookInterval;
    timespec timeout{};
    if (wait) {
      const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(*wait).count();
      timeout = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    if (::ppoll(fds, 3, wait ? &timeout : nullptr, &blocked.previous()) < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (!read_ready(fds, sinks, buffer, sizeof buffer)) return fail(os_error_text(errno));
  }
  for (Tail& sink : sinks) sink.trim();
  return {};
}

}  // namespace

bool ProcessOutcome::succeeded() const {
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

Result<ProcessOutcome> run_process(const std::vector<std::string>& argv, ChildOutput output) {
  if (argv.empty()) return fail(os_error_text(EINVAL));
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  ChildFds fds;
  if (Status s = open_child_fds(output, fds); !s) return fail(s.error());
  const bool captured = output == ChildOutput::capture;
  ExecPlan plan{args.data(),
                {fds.null.get(), captured ? fds.out_write.get() : fds.null.get(),
                 captured ? fds.err_write.get() : fds.null.get()},
                fds.lifeline_read.get(),
                -1,
                0,
                nullptr};
  const InterruptionDeferral deferral;
  // Made before the child and dropped after it: whatever the child starts and leaves behind,
  // however it left the child's process group, is handed to us when its parent ends, and is
  // killed and reaped before this returns. We are a subreaper only meanwhile: nothing else in the
  // program starts processes, and outside this call nothing would reap what we adopted.
  const DescendantReaper reaper;
  std::optional<Child> child;
  {
    const InterruptionsBlocked blocked;
    if (deferred_interruption() != 0) return fail("interrupted");
    plan.mask = &blocked.previous();
    const Result<pid_t> pid = start_child(plan);
    if (!pid) return fail(pid.error());
    child.emplace(*pid);
  }
  fds.out_write.reset();
  fds.err_write.reset();
  fds.lifeline_read.reset();

  ProcessOutcome outcome;
  const Status supervised = supervise(*child, fds.out_read.get(), fds.err_read.get(), outcome);
  // Closed before the group is killed and the child reaped, so that nothing still writing can
  // block on them.
  fds.out_read.reset();
  fds.err_read.reset();
  // Whatever the child started and left running ends with it; the lifeline says so too, while
  // the group's leader, not yet reaped, keeps the group's id from being reused.
  fds.lifeline_write.reset();
  child->kill_group();
  const Result<int> status = child->reap();
  if (!status) return fail(status.error());
  outcome.wait_status = *status;
  if (!supervised) return fail(supervised.error());
  return outcome;
}

std::string describe_termination(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
  if (!WIFSIGNALED(wait_status)) return "wait status: " + std::to_string(wait_status);
  const int sig = WTERMSIG(wait_status);
  std::string text = "signal: " + std::to_string(sig);
  if (const char* name = sigabbrev_np(sig)) text += std::string(" (SIG") + name + ")";
  if (WCOREDUMP(wait_status)) text += ", core dumped";
  return text;
}

}  // namespace ostrel
