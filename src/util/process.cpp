#include "util/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace ostrel {
namespace {

std::string os_text(int error) { return std::generic_category().message(error); }

// A descriptor closed when it goes out of scope or is reset.
class Fd {
 public:
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// A close-on-exec pipe whose ends are never 0, 1 or 2: when the caller's own standard streams
// are closed, a pipe end could otherwise land on a number the child's dup2 calls overwrite.
Status open_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(os_text(errno));
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  for (Fd* end : {&read_end, &write_end}) {
    if (end->get() > 2) continue;
    const int lifted = ::fcntl(end->get(), F_DUPFD_CLOEXEC, 3);
    if (lifted < 0) return fail(os_text(errno));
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

// Reads both pipes until each reports end of file, whichever the child writes first.
Status drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int still_open = 2;
  char buffer[65536];
  while (still_open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return fail(os_text(errno));
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0) {
        fds[i].fd = -1;  // poll skips negative descriptors
        --still_open;
      } else if (errno != EINTR) {
        return fail(os_text(errno));
      }
    }
  }
  return {};
}

}  // namespace

bool ProcessOutcome::succeeded() const {
  return WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

Result<ProcessOutcome> run_process(const std::vector<std::string>& argv, ChildOutput output) {
  if (argv.empty()) return fail(os_text(EINVAL));
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  Fd out_read, out_write, err_read, err_write;
  SpawnSetup setup;
  setup.check(posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0));
  if (output == ChildOutput::capture) {
    if (Status s = open_pipe(out_read, out_write); !s) return fail(s.error());
    if (Status s = open_pipe(err_read, err_write); !s) return fail(s.error());
    setup.check(posix_spawn_file_actions_adddup2(&setup.actions, out_write.get(), 1));
    setup.check(posix_spawn_file_actions_adddup2(&setup.actions, err_write.get(), 2));
  } else {
    setup.check(posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0));
    setup.check(posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0));
  }
  // The driver ignores SIGPIPE, and ignored signals are inherited across exec.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  setup.check(posix_spawnattr_setsigdefault(&setup.attr, &defaults));
  setup.check(posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGDEF));
  if (setup.error != 0) return fail(os_text(setup.error));

  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) return fail(os_text(rc));
  out_write.reset();
  err_write.reset();

  ProcessOutcome outcome;
  Status drained;
  if (output == ChildOutput::capture) {
    drained = drain(out_read.get(), err_read.get(), outcome.out, outcome.err);
  }
  // Closed before waiting, so that a child still writing after a read error gets EPIPE
  // instead of blocking forever.
  out_read.reset();
  err_read.reset();
  while (::waitpid(pid, &outcome.wait_status, 0) < 0) {
    if (errno != EINTR) return fail(os_text(errno));
  }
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
