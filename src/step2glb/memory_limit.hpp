#pragma once

#include <cstdint>

// The converter's own bound on memory. A hostile model can make OpenCASCADE ask for more memory
// than the machine has; under the kernel's overcommit that ends in the OOM killer's SIGKILL (of
// this process or another one), never in a message. With its address space limited to the
// machine's memory (RAM and swap), the allocation fails instead and the converter says "out of
// memory". A fixed bound on top keeps a hostile model from taking all of a large machine. A
// sanitizer build leaves the limit alone: its shadow memory alone is larger.
namespace ostrel::step2glb {

/// The most address space a conversion may have, whatever the machine has: about 60 times that
/// of a 2,000-part assembly of 45 MB (1.1 GiB), and more than twice what a STEP file of the
/// largest size the converter reads would take at that rate.
inline constexpr std::uint64_t kMostAddressSpace = std::uint64_t{64} << 30;

/// Lowers the soft address-space limit to the machine's RAM and swap, or kMostAddressSpace where
/// that is less, where it is higher.
void limit_address_space_to_memory() noexcept;

}  // namespace ostrel::step2glb
