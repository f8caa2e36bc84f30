#include "util/interruption.hpp"

#include <unistd.h>

#include <cerrno>

namespace ostrel {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t recorded_signal = 0;
volatile sig_atomic_t recorded_count = 0;
volatile sig_atomic_t forward_to = 0;
int depth = 0;
struct sigaction saved[3];
bool replaced[3];

void on_signal(int sig) {
  const int saved_errno = errno;
  if (recorded_signal == 0) recorded_signal = sig;
  if (recorded_count < 1000) recorded_count = recorded_count + 1;
  const pid_t group = forward_to;
  if (group > 0) (void)::kill(-group, sig);
  errno = saved_errno;
}

sigset_t interruption_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

InterruptionDeferral::InterruptionDeferral() noexcept {
  if (depth++ > 0) return;
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;
  sigfillset(&action.sa_mask);
  for (int i = 0; i < 3; ++i) {
    // A signal that whoever started us chose to ignore (nohup, a background job) stays ignored.
    replaced[i] = ::sigaction(kSignals[i], nullptr, &saved[i]) == 0 &&
                  saved[i].sa_handler != SIG_IGN && ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
}

InterruptionDeferral::~InterruptionDeferral() {
  if (--depth > 0) return;
  for (int i = 0; i < 3; ++i) {
    if (replaced[i]) ::sigaction(kSignals[i], &saved[i], nullptr);
  }
}

InterruptionsBlocked::InterruptionsBlocked() noexcept {
  const sigset_t set = interruption_set();
  ::sigprocmask(SIG_BLOCK, &set, &previous_);
}

InterruptionsBlocked::~InterruptionsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

void forward_interruption_to(pid_t group) noexcept { forward_to = group; }

int deferred_interruption() noexcept { return recorded_signal; }

int deferred_interruption_count() noexcept { return recorded_count; }

void end_by_deferred_interruption() noexcept {
  const int sig = recorded_signal;
  if (sig == 0) return;
  ::signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // only if the signal did not end the process
}

}  // namespace ostrel
