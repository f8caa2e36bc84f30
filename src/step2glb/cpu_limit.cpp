/*
 * Caps the process's CPU time and ends it with a message when the cap is reached. The setup clamps
 * both limits, stores the seconds as text, installs the handler and only then applies the limits.
 * The handler just reads that stored text, so it formats nothing inside a signal.
 */
#include "step2glb/cpu_limit.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <string_view>

#include "step2glb/out_of_memory.hpp"
#include "step2glb/private_folder.hpp"
#include "util/file.hpp"

namespace ostrel::step2glb {
namespace {

// The seconds of the soft limit, as text, fixed before the work starts.
char seconds[24] = "0";
std::size_t seconds_size = 1;

extern "C" void on_cpu_time(int) {
  PrivateFolder::remove_active();
  (void)write_fully(STDERR_FILENO, "ran past its limit of ");
  (void)write_fully(STDERR_FILENO, std::string_view(seconds, seconds_size));
  (void)write_fully(STDERR_FILENO, " seconds of CPU time while ");
  (void)write_fully(STDERR_FILENO, current_step());
  (void)write_fully(STDERR_FILENO, "\n");
  ::_exit(1);
}

}  // namespace

void limit_cpu_time() noexcept {
  struct rlimit limit = {};
  if (::getrlimit(RLIMIT_CPU, &limit) != 0) return;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMostCpuSeconds) {
    limit.rlim_cur = kMostCpuSeconds;
  }
  // The hard limit's SIGKILL ends a handler that could not.
  constexpr rlim_t kGrace = 5;
  // With a soft limit of 3600, an unlimited hard limit becomes 3605, while one of 3602 stays.
  if (limit.rlim_max == RLIM_INFINITY || limit.rlim_max > limit.rlim_cur + kGrace) {
    limit.rlim_max = limit.rlim_cur + kGrace;
  }
  // to_chars writes no terminating null, so the length is kept: 3600 gives 4.
  seconds_size = static_cast<std::size_t>(
      std::to_chars(seconds, seconds + sizeof seconds, limit.rlim_cur).ptr - seconds);
  struct sigaction action = {};
  action.sa_handler = on_cpu_time;
  action.sa_flags = SA_ONSTACK;
  // Blocks other signals in this thread while the handler cleans up.
  sigfillset(&action.sa_mask);
  ::sigaction(SIGXCPU, &action, nullptr);
  ::setrlimit(RLIMIT_CPU, &limit);
}

}  // namespace ostrel::step2glb
