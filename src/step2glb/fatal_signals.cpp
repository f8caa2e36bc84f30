/*
 * Turns a fatal fault into one line on standard error and exit status 1. The signal handlers hold
 * for the whole process, while the stack watch belongs to the thread that asks for it. The watch
 * leaves its message and the stack's lowest address in static storage, from which the handler
 * tells a stack overflow from running out of memory or another crash.
 */
#include "step2glb/fatal_signals.hpp"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "step2glb/address_sanitizer.hpp"
#include "step2glb/out_of_memory.hpp"
#include "step2glb/private_folder.hpp"
#include "util/file.hpp"

namespace ostrel::step2glb {
namespace {

// Unmapped pages below the watched stack (large_stack.cpp asks for as many).
constexpr std::uintptr_t kGuardSize = std::uintptr_t{1} << 20;
// A fault this far into the stack's lowest part, or in the guard below it, is an overflow.
constexpr std::uintptr_t kOverflowMargin = std::uintptr_t{64} * 1024;

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// What the handler reads, fixed before the work starts.
std::atomic<std::uintptr_t> stack_low{0};  // the lowest usable address of the watched stack
char overflow_line[1024];
std::size_t overflow_size = 0;
// There is one such buffer, so only one thread at a time may be watched.
alignas(16) char signal_stack[std::size_t{64} * 1024];

std::string_view signal_name(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    default:
      return "SIGABRT";
  }
}

extern "C" void on_fault(int sig, siginfo_t* info, void*) {
  PrivateFolder::remove_active();
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  const std::uintptr_t low = stack_low.load(std::memory_order_relaxed);
  // SIGABRT carries no fault address, so it never counts as an overflow. With the stack's low end
  // at 16 MiB, addresses from 1 MiB and 64 KiB below it up to 64 KiB above it match. Adding on the
  // left keeps the unsigned sum from wrapping below zero.
  if (sig != SIGABRT && low != 0 && address + kGuardSize + kOverflowMargin >= low &&
      address < low + kOverflowMargin) {
    (void)write_fully(STDERR_FILENO, std::string_view(overflow_line, overflow_size));
  } else if (memory_ran_out()) {
    (void)write_fully(STDERR_FILENO, out_of_memory_line());
  } else {
    (void)write_fully(STDERR_FILENO, "crashed while ");
    (void)write_fully(STDERR_FILENO, current_step());
    (void)write_fully(STDERR_FILENO, " (");
    (void)write_fully(STDERR_FILENO, signal_name(sig));
    (void)write_fully(STDERR_FILENO, ")\n");
  }
  ::_exit(1);
}

}  // namespace

void end_faults_with_one_line() noexcept {
  if (OSTREL_ADDRESS_SANITIZER) return;
  struct sigaction action = {};
  action.sa_sigaction = on_fault;
  // An overflowed stack has no room for the handler's own frame, hence SA_ONSTACK.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigfillset(&action.sa_mask);
  for (const int sig : kFaults) ::sigaction(sig, &action, nullptr);
}

bool watch_stack(std::string_view overflow) noexcept {
  if (OSTREL_ADDRESS_SANITIZER) return false;
  // Cutting the text to 1023 bytes leaves room for the line feed.
  overflow_size = std::min(overflow.size(), sizeof overflow_line - 1);
  std::memcpy(overflow_line, overflow.data(), overflow_size);
  overflow_line[overflow_size++] = '\n';
  pthread_attr_t attributes;
  if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return false;
  void* base = nullptr;
  std::size_t size = 0;
  const bool known = ::pthread_attr_getstack(&attributes, &base, &size) == 0;
  ::pthread_attr_destroy(&attributes);
  if (!known) return false;
  stack_t alternate{};
  alternate.ss_sp = signal_stack;
  alternate.ss_size = sizeof signal_stack;
  if (::sigaltstack(&alternate, nullptr) != 0) return false;
  // Stored last, because a nonzero address switches the overflow test on, and the message and
  // signal stack must be ready by then.
  stack_low.store(reinterpret_cast<std::uintptr_t>(base), std::memory_order_relaxed);
  return true;
}

void unwatch_stack() noexcept {
  stack_low.store(0, std::memory_order_relaxed);
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
}

}  // namespace ostrel::step2glb
