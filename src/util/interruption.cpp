#include "util/interruption.hpp"

#include <unistd.h>

#include <cerrno>

namespace ostrel {
namespace {

// What a deferral does with a signal; see the table in the header.
enum class Kind { untouched, ending, fault, stop };

Kind kind_of(int sig) {
  switch (sig) {
    case SIGHUP:
    case SIGINT:
    case SIGQUIT:
    case SIGTERM:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGVTALRM:
    case SIGPROF:
    case SIGXCPU:
    case SIGSTKFLT:
    case SIGIO:
    case SIGPWR:
      return Kind::ending;
    case SIGILL:
    case SIGTRAP:
    case SIGABRT:
    case SIGBUS:
    case SIGFPE:
    case SIGSEGV:
    case SIGSYS:
      return Kind::fault;
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
      return Kind::stop;
    default:
      // The C library keeps the real-time signals below SIGRTMIN for itself.
      return sig >= SIGRTMIN && sig <= SIGRTMAX ? Kind::ending : Kind::untouched;
  }
}

volatile sig_atomic_t recorded_signal = 0;
volatile sig_atomic_t recorded_count = 0;
volatile sig_atomic_t forward_to = 0;
int depth = 0;
struct sigaction saved[NSIG];
bool replaced[NSIG];
// The fault signals taken over, which are blocked only while they are ours: blocked, a real
// fault bypasses any handler (the sanitizers' included).
sigset_t taken_faults;

void record_and_pass_on(int sig) {
  if (recorded_signal == 0) recorded_signal = sig;
  if (recorded_count < 1000) recorded_count = recorded_count + 1;
  const pid_t group = forward_to;
  if (group > 0) (void)::kill(-group, sig);
}

void on_ending(int sig) {
  const int saved_errno = errno;
  record_and_pass_on(sig);
  errno = saved_errno;
}

// Sent by another process, a fault signal is a request to end like any other. A real fault of
// ours (or abort) cannot wait: the child's group is killed and the signal takes its default
// action, at once when we raised it ourselves, or when the faulting instruction runs again.
void on_fault(int sig, siginfo_t* info, void* /*context*/) {
  const int saved_errno = errno;
  const bool sent = info->si_code <= 0;  // SI_USER, SI_QUEUE, SI_TKILL, ...
  if (sent && info->si_pid != ::getpid()) {
    record_and_pass_on(sig);
  } else {
    const pid_t group = forward_to;
    if (group > 0) (void)::kill(-group, SIGKILL);
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    (void)::sigaction(sig, &fallback, nullptr);
    if (sent) (void)::raise(sig);  // blocked here: taken once the handler returns
  }
  errno = saved_errno;
}

// The child's group stops with us and goes on with us. We stop by the signal itself, with its
// default action, so that the shell sees the job stopped by it; in an orphaned process group the
// system discards that stop, and then the child is let go on at once too.
void on_stop(int sig) {
  const int saved_errno = errno;
  const pid_t group = forward_to;
  if (group > 0) (void)::kill(-group, sig);
  struct sigaction fallback = {};
  struct sigaction ours = {};
  fallback.sa_handler = SIG_DFL;
  (void)::sigaction(sig, &fallback, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigset_t during;
  (void)::raise(sig);
  (void)::sigprocmask(SIG_UNBLOCK, &only, &during);  // stops here until continued
  (void)::sigprocmask(SIG_SETMASK, &during, nullptr);
  (void)::sigaction(sig, &ours, nullptr);
  if (group > 0) (void)::kill(-group, SIGCONT);
  errno = saved_errno;
}

struct sigaction action_for(Kind kind) {
  struct sigaction action = {};
  sigfillset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  switch (kind) {
    case Kind::ending:
      action.sa_handler = on_ending;
      break;
    case Kind::fault:
      action.sa_sigaction = on_fault;
      action.sa_flags |= SA_SIGINFO | SA_ONSTACK;
      break;
    case Kind::stop:
      action.sa_handler = on_stop;
      break;
    case Kind::untouched:
      break;
  }
  return action;
}

bool at_default(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

}  // namespace

InterruptionDeferral::InterruptionDeferral() noexcept {
  if (depth++ > 0) return;
  sigemptyset(&taken_faults);
  for (int sig = 1; sig < NSIG; ++sig) {
    const Kind kind = kind_of(sig);
    replaced[sig] = false;
    if (kind == Kind::untouched || ::sigaction(sig, nullptr, &saved[sig]) != 0 ||
        !at_default(saved[sig])) {
      continue;
    }
    const struct sigaction action = action_for(kind);
    replaced[sig] = ::sigaction(sig, &action, nullptr) == 0;
    if (replaced[sig] && kind == Kind::fault) sigaddset(&taken_faults, sig);
  }
}

InterruptionDeferral::~InterruptionDeferral() {
  if (--depth > 0) return;
  sigemptyset(&taken_faults);
  for (int sig = 1; sig < NSIG; ++sig) {
    if (replaced[sig]) ::sigaction(sig, &saved[sig], nullptr);
  }
}

InterruptionsBlocked::InterruptionsBlocked() noexcept {
  sigset_t set = taken_faults;
  for (int sig = 1; sig < NSIG; ++sig) {
    const Kind kind = kind_of(sig);
    if (kind == Kind::ending || kind == Kind::stop) sigaddset(&set, sig);
  }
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
