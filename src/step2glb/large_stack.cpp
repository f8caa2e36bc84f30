#include "step2glb/large_stack.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <new>
#include <string>

#include "step2glb/fatal_signals.hpp"
#include "step2glb/out_of_memory.hpp"
#include "step2glb/private_folder.hpp"
#include "util/file.hpp"

namespace ostrel::step2glb {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kSmallestStack = 16 * kMiB;
// Unmapped pages below the stack, where an overflow faults (fatal_signals.cpp reads it so).
constexpr std::size_t kGuardSize = kMiB;

struct Job {
  const std::function<Status()>* work = nullptr;
  std::string_view overflow;
  Status result;
};

extern "C" void* run_job(void* argument) {
  Job& job = *static_cast<Job*>(argument);
  const bool watched = watch_stack(job.overflow);
  try {
    job.result = (*job.work)();
  } catch (const std::bad_alloc&) {
    job.result = fail(out_of_memory_message());
  } catch (const std::exception& error) {
    job.result = fail(std::string("stopped: ") + error.what());
  } catch (...) {
    job.result = fail("stopped by an unexpected error");
  }
  if (watched) unwatch_stack();
  return nullptr;
}

std::size_t stack_size() {
  std::size_t size = kLargeStackSize;
  struct rlimit limit = {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    size = std::min<std::size_t>(size, limit.rlim_cur / 4);
  }
  return std::max(size, kSmallestStack);
}

// Starts the thread with the largest stack the system grants; 0 or the errno of the last try.
int start(pthread_t& thread, Job& job) {
  int error = EAGAIN;
  for (std::size_t size = stack_size(); size >= kSmallestStack; size /= 2) {
    pthread_attr_t attributes;
    error = ::pthread_attr_init(&attributes);
    if (error != 0) return error;
    error = ::pthread_attr_setstacksize(&attributes, size);
    if (error == 0) error = ::pthread_attr_setguardsize(&attributes, kGuardSize);
    if (error == 0) error = ::pthread_create(&thread, &attributes, run_job, &job);
    ::pthread_attr_destroy(&attributes);
    if (error != EAGAIN && error != ENOMEM) return error;
  }
  return error;
}

// Waits for the conversion thread. Once memory has run out, the libraries are given this long to
// unwind and report it; TBB does not always: a failed allocation of its own can leave it spinning
// forever on a lock that the failure left taken. Running out of memory is then what ended the
// work, and the program says so and ends.
constexpr int kSecondsToUnwindOutOfMemory = 30;

void join(pthread_t thread) {
  int seconds_out_of_memory = 0;
  for (;;) {
    struct timespec deadline = {};
    ::clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += 1;
    const int error = ::pthread_timedjoin_np(thread, nullptr, &deadline);
    if (error != ETIMEDOUT) {
      if (error != 0) ::pthread_join(thread, nullptr);
      return;
    }
    seconds_out_of_memory = memory_ran_out() ? seconds_out_of_memory + 1 : 0;
    if (seconds_out_of_memory >= kSecondsToUnwindOutOfMemory) {
      PrivateFolder::remove_active();
      (void)write_fully(STDERR_FILENO, out_of_memory_line());
      ::_exit(1);
    }
  }
}

}  // namespace

Status run_on_large_stack(const std::function<Status()>& work, std::string_view overflow) {
  Job job;
  job.work = &work;
  job.overflow = overflow;
  pthread_t thread;
  if (const int error = start(thread, job); error != 0) {
    if (error == EAGAIN || error == ENOMEM) return fail(out_of_memory_message());
    return fail("cannot start the conversion thread: " + os_error_text(error));
  }
  join(thread);
  return job.result;
}

}  // namespace ostrel::step2glb
