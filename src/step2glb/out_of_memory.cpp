#include "step2glb/out_of_memory.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>

#include "step2glb/address_sanitizer.hpp"
#include "step2glb/one_line.hpp"

namespace {

// Set, never cleared: one refused allocation makes whatever the step produced suspect.
std::atomic<bool> refused{false};

[[maybe_unused]] void* noted(void* block) noexcept {
  if (block == nullptr) refused.store(true, std::memory_order_relaxed);
  return block;
}

// The line out_of_memory_line() gives, kept in place so that a signal handler may write it.
constexpr std::string_view kPrefix = "out of memory while ";
char line[1024] = "out of memory\n";
std::atomic<std::size_t> line_size{sizeof "out of memory\n" - 1};

// A thread's stack as glibc makes it by default.
constexpr std::size_t kThreadStack = std::size_t{8} << 20;

// Whether the address space has room for `size` bytes, reserved and given back at once.
bool room_for(std::size_t size) noexcept {
  void* room = ::mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) return errno != ENOMEM;
  ::munmap(room, size);
  return true;
}

}  // namespace

namespace ostrel::step2glb {

bool allocation_refused() noexcept { return refused.load(std::memory_order_relaxed); }

bool memory_ran_out() noexcept { return allocation_refused() || !room_for(kThreadStack); }

void set_step(std::string_view words) {
  const std::string step = one_line(words);
  const std::size_t size = std::min(step.size(), sizeof line - kPrefix.size() - 1);
  line_size.store(0, std::memory_order_relaxed);
  std::copy(kPrefix.begin(), kPrefix.end(), line);
  std::copy_n(step.data(), size, line + kPrefix.size());
  line[kPrefix.size() + size] = '\n';
  line_size.store(kPrefix.size() + size + 1, std::memory_order_release);
}

std::string_view out_of_memory_line() noexcept {
  return {line, line_size.load(std::memory_order_acquire)};
}

std::string_view current_step() noexcept {
  const std::string_view text = out_of_memory_line();
  if (!text.starts_with(kPrefix)) return "starting";
  return text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1);
}

std::string out_of_memory_message() {
  const std::string_view text = out_of_memory_line();
  return std::string(text.substr(0, text.size() - 1));
}

}  // namespace ostrel::step2glb

#if !OSTREL_ADDRESS_SANITIZER
// glibc's own entry points, which its malloc family calls; defining the public names here puts
// these in front of them for every library of the process.
// NOLINTBEGIN(bugprone-reserved-identifier): glibc's names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);

void* malloc(std::size_t size) { return noted(__libc_malloc(size)); }

void* calloc(std::size_t count, std::size_t size) { return noted(__libc_calloc(count, size)); }

void* realloc(void* block, std::size_t size) {
  void* grown = __libc_realloc(block, size);
  // realloc(block, 0) frees the block and may return null: not a refusal.
  return size == 0 ? grown : noted(grown);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return noted(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return noted(__libc_memalign(alignment, size));
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* aligned = noted(__libc_memalign(alignment, size));
  if (aligned == nullptr) return ENOMEM;
  *block = aligned;
  return 0;
}

void* valloc(std::size_t size) { return noted(__libc_valloc(size)); }

void* pvalloc(std::size_t size) { return noted(__libc_pvalloc(size)); }

// A thread that could not be started for want of room for its stack (TBB's workers, which TBB
// reports as a runtime error) is a refusal too; one refused for other reasons (a limit on the
// number of threads) is not.
int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*),
                   void* argument) {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto create = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
  if (create == nullptr) return EAGAIN;
  const int error = create(thread, attributes, start, argument);
  if (error == EAGAIN || error == ENOMEM) {
    std::size_t size = kThreadStack;
    if (attributes != nullptr) ::pthread_attr_getstacksize(attributes, &size);
    if (!room_for(size)) refused.store(true, std::memory_order_relaxed);
  }
  return error;
}
}
// NOLINTEND(bugprone-reserved-identifier)
#endif
