// ostrel-step2glb IN OUT: the STEP → GLB converter of ostrel-molecule, a program of its own so
// that ostrel-molecule itself does not need OpenCASCADE. Exit status 0 with a GLB at OUT;
// otherwise 1 (2 for a wrong call) and one line on standard error. Nothing goes to standard
// output.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "step2glb/convert.hpp"

#if defined(__SANITIZE_ADDRESS__)
// OpenCASCADE's mesher leaks small arrays in its parallel tasks: not ours to mend, so the leak
// checker of the sanitizer build leaves allocations made inside its libraries (libTK*) alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libTK\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

namespace {

// One line on standard error; a failed write can only be reported by the exit status.
void print_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Standard output goes to /dev/null: OpenCASCADE prints there in places no setting reaches.
bool silence_standard_output() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return false;
  const bool moved = ::dup2(null, STDOUT_FILENO) == STDOUT_FILENO;
  if (null != STDOUT_FILENO) ::close(null);
  return moved;
}

// An exception that escapes where it cannot be caught (TBB throws from the thread that fails to
// start a worker when memory is short) still ends with one line and status 1, not an abort.
[[noreturn]] void on_terminate() noexcept {
  const char* what = "stopped by an unexpected error";
  if (const std::exception_ptr thrown = std::current_exception()) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
      what = "out of memory";
    } catch (const std::exception& error) {
      print_line(std::string("stopped: ") + error.what());
      std::_Exit(1);
    } catch (...) {
    }
  }
  print_line(what);
  std::_Exit(1);
}

// OpenCASCADE's STEP reader frees an invalid pointer when an allocation fails while it parses,
// and the C library then aborts. That is the one abort seen from it, so it is reported as what
// caused it, with one line and status 1 like any failure.
extern "C" void on_abort(int) {
  static const char line[] = "out of memory (OpenCASCADE aborted)\n";
  (void)!::write(STDERR_FILENO, line, sizeof line - 1);
  ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  std::signal(SIGABRT, on_abort);
  if (argc != 3 || argv[1][0] == '\0' || argv[2][0] == '\0') {
    print_line("usage: ostrel-step2glb IN.step OUT.glb");
    return 2;
  }
  if (!silence_standard_output()) {
    print_line("cannot send standard output to /dev/null");
    return 1;
  }
  const ostrel::Status converted = ostrel::step2glb::convert(argv[1], argv[2]);
  if (!converted) {
    print_line(converted.error());
    return 1;
  }
  return 0;
}
