#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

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

// The child starts with the signal mask we had before blocking, and with SIGPIPE and SIGXFSZ
// at their default actions: the driver ignores both, and ignored signals are inherited across
// exec.
Status restore_signals(SpawnSetup& setup, const sigset_t& mask) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  setup.check(posix_spawnattr_setsigdefault(&setup.attr, &defaults));
  setup.check(posix_spawnattr_setsigmask(&setup.attr, &mask));
  setup.check(
      posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK));
  if (setup.error != 0) return fail(os_error_text(setup.error));
  return {};
}

// A started child, registered to receive a deferred interruption. One that is dropped without
// having been waited for (an early return, an exception) is killed and reaped, so that no child
// outlives the program.
class Child {
 public:
  explicit Child(pid_t pid) noexcept : pid_(pid) { forward_interruption_to(pid); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    forward_interruption_to(0);
    if (pid_ <= 0) return;
    (void)::kill(pid_, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
    }
  }

  /// The wait status once the child has ended.
  Result<int> wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) return fail(os_error_text(errno));
    }
    pid_ = 0;
    forward_interruption_to(0);
    return status;
  }

 private:
  pid_t pid_;
};

// What the child printed on one stream: its last kCaptureLimit bytes and how many came before.
struct Tail {
  std::string* kept;
  std::size_t* dropped;

  void append(const char* data, std::size_t n) {
    kept->append(data, n);
    // Trimmed in batches, so that each byte is moved a bounded number of times.
    if (kept->size() >= 2 * kCaptureLimit) trim();
  }
  void trim() {
    if (kept->size() <= kCaptureLimit) return;
    const std::size_t excess = kept->size() - kCaptureLimit;
    kept->erase(0, excess);
    *dropped += excess;
  }
};

// Reads both pipes until each reports end of file, whichever the child writes first.
Status drain(int out_fd, int err_fd, ProcessOutcome& outcome) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  Tail sinks[2] = {{&outcome.out, &outcome.out_dropped}, {&outcome.err, &outcome.err_dropped}};
  int still_open = 2;
  char buffer[65536];
  while (still_open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i].append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --still_open;
      } else if (errno != EINTR) {
        return fail(os_error_text(errno));
      }
    }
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
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  Pipes pipes;
  SpawnSetup setup;
  if (Status s = redirect_streams(setup, output, pipes); !s) return fail(s.error());
  const InterruptionDeferral deferral;
  std::optional<Child> child;
  {
    const InterruptionsBlocked blocked;
    if (deferred_interruption() != 0) return fail("interrupted");
    if (Status s = restore_signals(setup, blocked.previous()); !s) return fail(s.error());
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
    if (rc != 0) return fail(os_error_text(rc));
    child.emplace(pid);
  }
  pipes.out_write.reset();
  pipes.err_write.reset();

  ProcessOutcome outcome;
  Status drained;
  if (output == ChildOutput::capture) {
    drained = drain(pipes.out_read.get(), pipes.err_read.get(), outcome);
  }
  // Closed before waiting, so that a child still writing after a read error gets EPIPE
  // instead of blocking forever.
  pipes.out_read.reset();
  pipes.err_read.reset();
  const Result<int> status = child->wait();
  if (!status) return fail(status.error());
  outcome.wait_status = *status;
  if (!drained) return fail(drained.error());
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
