#pragma once

#include <cstdint>
#include <string>

// Bounds on what the program takes in from its inputs.
namespace ostrel {

/// The most that is read of an input whose size is not known before it is read: a pipe, a
/// FIFO, a process substitution such as <(…), a terminal, a file of procfs or sysfs. Such an
/// input cannot be refused by its size up front, and one that never ends must not fill memory
/// or the disk. Real design files stay far below it.
inline constexpr std::uint64_t kMaxStreamedInput = std::uint64_t{1} << 30;

/// "1 GiB" for kMaxStreamedInput: a size in whole GiB when it is one, else in bytes.
inline std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace ostrel
