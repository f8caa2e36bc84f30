#include "util/leftover_watch.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace ostrel {
namespace {

// A message is one of these, followed by a path for kAdd. The socket keeps messages apart.
constexpr char kAdd = '+';
constexpr char kStandDown = '.';
// Where the watcher keeps its end of the socket, all its other descriptors closed.
constexpr int kSocket = 3;
// Room for the paths given, together; those that do not fit are not watched.
constexpr std::size_t kPathSpace = std::size_t{64} * 1024;
// How deep a folder is walked; what lies deeper stays.
constexpr int kMaxDepth = 32;

struct DirEntry {
  ino64_t ino;
  off64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[1];
};

void sleep_ms(long ms) noexcept {
  timespec pause{0, ms * 1000000L};
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR) {
  }
}

// Removes `name` in the folder `dir`: a file or link at once, a folder once what it holds is
// removed (down to kMaxDepth). Entries are read with getdents64, which, unlike readdir, is a
// system call and nothing more.
void remove_tree(int dir, const char* name, int depth) noexcept {
  if (::unlinkat(dir, name, 0) == 0 || errno != EISDIR || depth >= kMaxDepth) return;
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[2048];
  for (;;) {
    const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const DirEntry*>(buffer + at);
      at += entry->reclen;
      if (std::strcmp(entry->name, ".") == 0 || std::strcmp(entry->name, "..") == 0) continue;
      remove_tree(fd, entry->name, depth + 1);
    }
  }
  ::close(fd);
  (void)::unlinkat(dir, name, AT_REMOVEDIR);
}

// The watcher's life: out of our process group (the terminal's signals are not for it), its
// signals at their defaults, only its end of the socket open. It collects paths until the socket
// says to stand down or reads as ended; then it removes them, and once more after a moment for
// what a process killed with us wrote meanwhile.
[[noreturn]] void watch(int socket) noexcept {
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    (void)::sigaction(sig, &fallback, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
  (void)::setpgid(0, 0);
  if (socket != kSocket && ::dup2(socket, kSocket) < 0) ::_exit(1);
  for (int fd = 0; fd < kSocket; ++fd) ::close(fd);
  if (::syscall(SYS_close_range, kSocket + 1, ~0U, 0) != 0) {
    for (int fd = kSocket + 1; fd < 65536; ++fd) ::close(fd);
  }
  static char paths[kPathSpace];
  std::size_t used = 0;
  char message[PATH_MAX + 2];
  for (;;) {
    const ssize_t n = ::recv(kSocket, message, sizeof message, MSG_TRUNC);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (message[0] == kStandDown) ::_exit(0);
    const auto size = static_cast<std::size_t>(n);
    if (message[0] != kAdd || size < 2 || size > sizeof message || used + size > kPathSpace) {
      continue;
    }
    std::memcpy(paths + used, message + 1, size - 1);
    paths[used + size - 1] = '\0';
    used += size;
  }
  for (int pass = 0; pass < 2; ++pass) {
    if (pass > 0) sleep_ms(200);
    for (std::size_t at = 0; at < used; at += std::strlen(paths + at) + 1) {
      remove_tree(AT_FDCWD, paths + at, 0);
    }
  }
  ::_exit(0);
}

}  // namespace

LeftoverWatch::LeftoverWatch() noexcept {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return;
  UniqueFd ours(fds[0]);
  const UniqueFd theirs(fds[1]);
  // Forked with every signal blocked, so that none reaches a handler of ours in the watcher.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  (void)::sigprocmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) watch(theirs.get());
  (void)::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) return;
  pid_ = pid;
  socket_ = std::move(ours);
}

LeftoverWatch::~LeftoverWatch() {
  if (pid_ <= 0) return;
  // Told before the socket closes, which it would take for our end; one that cannot be told (it
  // does not read) is killed first.
  const char stand_down = kStandDown;
  if (::send(socket_.get(), &stand_down, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1) {
    (void)::kill(pid_, SIGKILL);
  }
  socket_.reset();
  // It ends at once; one that someone stopped is killed after a second.
  for (int look = 0; look < 200; ++look) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done != 0 && !(done < 0 && errno == EINTR)) return;
    sleep_ms(5);
  }
  (void)::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

void LeftoverWatch::add(const std::filesystem::path& path) noexcept {
  const std::string& text = path.native();
  if (!socket_ || text.empty() || text.size() > PATH_MAX) return;
  char message[PATH_MAX + 1];
  message[0] = kAdd;
  std::copy_n(text.data(), text.size(), message + 1);
  // Never waits: a watcher that does not read (stopped) watches less.
  (void)::send(socket_.get(), message, text.size() + 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace ostrel
