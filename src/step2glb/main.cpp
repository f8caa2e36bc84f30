// ostrel-step2glb IN OUT: the STEP → GLB converter of ostrel-molecule, a program of its own so
// that ostrel-molecule itself does not need OpenCASCADE. Exit status 0 with a GLB at OUT;
// otherwise 1 (2 for a wrong call) and one line on standard error. Nothing goes to standard
// output but the answers to --help and --version.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "step2glb/address_sanitizer.hpp"
#include "step2glb/convert.hpp"
#include "step2glb/cpu_limit.hpp"
#include "step2glb/fatal_signals.hpp"
#include "step2glb/help.hpp"
#include "step2glb/large_stack.hpp"
#include "step2glb/memory_limit.hpp"
#include "step2glb/one_line.hpp"
#include "step2glb/out_of_memory.hpp"
#include "util/file.hpp"

#if OSTREL_ADDRESS_SANITIZER
// OpenCASCADE's mesher leaks small arrays in its parallel tasks: not ours to mend, so the leak
// checker of the sanitizer build leaves allocations made inside its libraries (libTK*) alone.
// NOLINTBEGIN(bugprone-reserved-identifier): the names the sanitizer's runtime looks for.
extern "C" const char* __lsan_default_suppressions() { return "leak:libTK\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
// NOLINTEND(bugprone-reserved-identifier)
#endif

namespace {

// One line on standard error; a failed write can only be reported by the exit status.
void print_line(std::string_view text) {
  (void)ostrel::write_fully(STDERR_FILENO, ostrel::step2glb::one_line(text) + '\n');
}

// Standard output goes to /dev/null: OpenCASCADE prints there in places no setting reaches.
bool silence_standard_output() {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return false;
  const bool moved = ::dup2(null, STDOUT_FILENO) == STDOUT_FILENO;
  if (null != STDOUT_FILENO) ::close(null);
  return moved;
}

// Answers --help or --version on standard output: 0, or 1 when the text could not be written.
int answer(const std::string& text) {
  if (const ostrel::Status written = ostrel::write_all(STDOUT_FILENO, text); !written) {
    print_line("write standard output: " + written.error());
    return 1;
  }
  return 0;
}

// An exception that escapes where it cannot be caught (TBB throws from the thread that fails to
// start a worker when memory is short) still ends with one line and status 1, not an abort.
[[noreturn]] void on_terminate() noexcept {
  if (ostrel::step2glb::memory_ran_out()) {
    (void)ostrel::write_fully(STDERR_FILENO, ostrel::step2glb::out_of_memory_line());
    std::_Exit(1);
  }
  constexpr const char* kUnexpected = "stopped by an unexpected error";
  std::string what = kUnexpected;
  if (const std::exception_ptr thrown = std::current_exception()) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& error) {
      what = std::string("stopped: ") + error.what();
    } catch (...) {
      what = kUnexpected;  // of a type that carries no text
    }
  }
  print_line(what);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(on_terminate);
  ostrel::step2glb::end_faults_with_one_line();
  const std::span<char*> arguments(argv + 1, argc > 0 ? static_cast<std::size_t>(argc - 1) : 0);
  const auto is_option = [](std::string_view argument) {
    return argument == "--help" || argument == "--version";
  };
  if (arguments.size() == 1 && arguments[0] == std::string_view("--help")) {
    return answer(ostrel::step2glb::help_text());
  }
  if (arguments.size() == 1 && arguments[0] == std::string_view("--version")) {
    return answer(ostrel::step2glb::version_text());
  }
  if (arguments.size() != 2 || arguments[0][0] == '\0' || arguments[1][0] == '\0' ||
      is_option(arguments[0]) || is_option(arguments[1])) {
    print_line(ostrel::step2glb::kUsage);
    return 2;
  }
  if (!silence_standard_output()) {
    print_line("cannot send standard output to /dev/null");
    return 1;
  }
  ostrel::step2glb::limit_address_space_to_memory();
  ostrel::step2glb::limit_cpu_time();
  const std::string step = arguments[0];
  const std::string glb = arguments[1];
  ostrel::step2glb::set_step("reading " + step);
  const std::string overflow = ostrel::step2glb::one_line(
      "read " + step + ": assemblies or shapes nested too deeply (the converter's stack ran out)");
  const ostrel::Status converted = ostrel::step2glb::run_on_large_stack(
      [&] { return ostrel::step2glb::convert(step, glb); }, overflow);
  if (!converted) {
    print_line(converted.error());
    return 1;
  }
  return 0;
}
