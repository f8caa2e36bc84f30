// Preloaded by the tests of an interrupted install. OSTREL_STUB_SIGNAL_AT_FSYNC="N:SIG" makes the
// Nth call of fsync raise signal SIG before it syncs, as when the user presses Ctrl-C while a new
// file is being synced. OSTREL_STUB_NO_TMPFILE=1 makes open refuse O_TMPFILE with EOPNOTSUPP, as
// a file system without unnamed files does.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

extern "C" {

int fsync(int fd) {
  static long calls = 0;
  if (const char* at = std::getenv("OSTREL_STUB_SIGNAL_AT_FSYNC")) {
    char* end = nullptr;
    const long call = std::strtol(at, &end, 10);
    const long sig = *end == ':' ? std::strtol(end + 1, nullptr, 10) : 0;
    if (++calls == call && sig > 0) ::raise(static_cast<int>(sig));
  }
  return static_cast<int>(::syscall(SYS_fsync, fd));
}

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list rest;
    va_start(rest, flags);
    mode = va_arg(rest, mode_t);
    va_end(rest);
  }
  const char* refuse = std::getenv("OSTREL_STUB_NO_TMPFILE");
  if ((flags & O_TMPFILE) == O_TMPFILE && refuse != nullptr && refuse[0] == '1') {
    errno = EOPNOTSUPP;
    return -1;
  }
  return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

}  // extern "C"
