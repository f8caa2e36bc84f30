/*
 * Caps the process's address space at RAM plus swap or the fixed maximum, whichever is less.
 */
#include "step2glb/memory_limit.hpp"

#include <sys/resource.h>
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdint>

#include "step2glb/address_sanitizer.hpp"

namespace ostrel::step2glb {

void limit_address_space_to_memory() noexcept {
  if (OSTREL_ADDRESS_SANITIZER) return;
  struct sysinfo machine = {};
  struct rlimit limit = {};
  if (::sysinfo(&machine) != 0 || ::getrlimit(RLIMIT_AS, &limit) != 0) return;
  // With 16 GiB of RAM and 8 of swap this gives 24 GiB.
  const std::uint64_t memory = std::min(
      (static_cast<std::uint64_t>(machine.totalram) + machine.totalswap) * machine.mem_unit,
      kMostAddressSpace);
  // A stricter limit already set by the caller stays.
  if (memory == 0 || (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= memory)) return;
  limit.rlim_cur = memory;
  ::setrlimit(RLIMIT_AS, &limit);
}

}  // namespace ostrel::step2glb
