#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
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

// A close-on-exec pipe whose ends are never 0, 1 or 2: when the caller's own standard streams
// are closed, a pipe end could otherwise land on a number the child's dup2 calls overwrite.
Status open_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  for (UniqueFd* end : {&read_end, &write_end}) {
    if (end->get() > 2) continue;
    const int lifted = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (lifted < 0) return fail(os_error_text(errno));
    end->reset(lifted);
  }
  return {};
}

// The file actions and attributes handed to posix_spawnp; `error` is the first failure.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  int error = 0;

  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }

  void check(int rc) {
    if (error == 0) error = rc;
  }
};

// The ends of the two capture pipes.
struct Pipes {
  UniqueFd out_read, out_write, err_read, err_write;
};

// Standard input from /dev/null; standard output and standard error into new pipes, or to
// /dev/null.
Status redirect_streams(SpawnSetup& setup, ChildOutput output, Pipes& pipes) {
  setup.check(posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0));
  if (output == ChildOutput::capture) {
    if (Status s = open_pipe(pipes.out_read, pipes.out_write); !s) return s;
    if (Status s = open_pipe(pipes.err_read, pipes.err_write); !s) return s;
    setup.check(posix_spawn_file_actions_adddup2(&setup.actions, pipes.out_write.get(), 1));
    setup.check(posix_spawn_file_actions_adddup2(&setup.actions, pipes.err_write.get(), 2));
  } else {
    setup.check(posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0));
    setup.check(posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0));
  }
  if (setup.error != 0) return fail(os_error_text(setup.error));
  return {};
}

// The child starts with the signal mask we had before blocking, with SIGPIPE and SIGXFSZ at
// their default actions (the driver ignores both, and ignored signals are inherited across
// exec), and as the leader of a process group of its own, so that it and whatever it starts can
// be stopped together.
Status prepare_child(SpawnSetup& setup, const sigset_t& mask) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  setup.check(posix_spawnattr_setsigdefault(&setup.attr, &defaults));
  setup.check(posix_spawnattr_setsigmask(&setup.attr, &mask));
  setup.check(posix_spawnattr_setpgroup(&setup.attr, 0));
  setup.check(posix_spawnattr_setflags(
      &setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
  if (setup.error != 0) return fail(os_error_text(setup.error));
  return {};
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
// How often the child is looked at where the system cannot tell us when it ends.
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
// comes. Pipes that stay open after the child ended without an interruption are read for the
// grace period.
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
    const bool pipes_open = fds[0].fd >= 0 || fds[1].fd >= 0;
    if (!ended && child.ended()) {
      ended = true;
      fds[2].fd = -1;
      if (!interrupted && pipes_open) deadline = Clock::now() + kGracePeriod;
    }
    if (ended && (interrupted || !pipes_open)) break;
    if (interrupted && !ended && !deadline) deadline = Clock::now() + kGracePeriod;
    const bool overdue = deadline && Clock::now() >= *deadline;
    if (ended && overdue) break;
    if (!killed && (overdue || deferred_interruption_count() > 1)) {
      child.kill_group();
      killed = true;
    }
    std::optional<Clock::duration> wait;
    if (deadline && !killed) wait = std::max(Clock::duration::zero(), *deadline - Clock::now());
    if (!ended && (fds[2].fd < 0 || killed)) {
      wait = wait ? std::min<Clock::duration>(*wait, kLookInterval) : kLookInterval;
    }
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

  Pipes pipes;
  SpawnSetup setup;
  if (Status s = redirect_streams(setup, output, pipes); !s) return fail(s.error());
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
    if (Status s = prepare_child(setup, blocked.previous()); !s) return fail(s.error());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
    if (rc != 0) return fail(os_error_text(rc));
    child.emplace(pid);
  }
  pipes.out_write.reset();
  pipes.err_write.reset();

  ProcessOutcome outcome;
  const Status supervised = supervise(*child, pipes.out_read.get(), pipes.err_read.get(), outcome);
  // Closed before the group is killed and the child reaped, so that nothing still writing can
  // block on them.
  pipes.out_read.reset();
  pipes.err_read.reset();
  // Whatever the child started and left running ends with it.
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
