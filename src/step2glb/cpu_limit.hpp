#pragma once

#include <cstdint>

// The converter's last bound on its work: CPU time. The bounds on what a file holds are looked at
// before the work they bound; a file that passes them all and still keeps OpenCASCADE busy (at
// 100 % of a core, or of all of them) ends when its CPU time runs out, with one line and status
// 1, and nothing of the conversion left behind.
namespace ostrel::step2glb {

/// The most CPU time a conversion may take, all of its threads together: real models take a
/// second or two for a small part and about a minute for a model of thousands of parts.
inline constexpr std::uint64_t kMostCpuSeconds = 3600;

/// Lowers the soft CPU-time limit to kMostCpuSeconds where it is higher (a lower one is kept),
/// and the hard limit to a few seconds more; when the soft limit is reached, SIGXCPU removes the
/// private folder (private_folder.hpp) and ends the program with status 1 and "ran past its
/// limit of N seconds of CPU time while <step>".
void limit_cpu_time() noexcept;

}  // namespace ostrel::step2glb
