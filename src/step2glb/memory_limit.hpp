#pragma once

// The converter's own bound on memory. A hostile model can make OpenCASCADE ask for more memory
// than the machine has; under the kernel's overcommit that ends in the OOM killer's SIGKILL (of
// this process or another one), never in a message. With its address space limited to the
// machine's memory (RAM and swap), the allocation fails instead and the converter says "out of
// memory". A sanitizer build leaves the limit alone: its shadow memory alone is larger.
namespace ostrel::step2glb {

/// Lowers the soft address-space limit to the machine's RAM and swap, where it is higher.
void limit_address_space_to_memory() noexcept;

}  // namespace ostrel::step2glb
