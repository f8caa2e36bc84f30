#pragma once

#include <cstdint>
#include <string>

#include "util/result.hpp"

// OpenCASCADE keeps a STEP file's entity numbers ("#123", where an entity is defined and where it
// is referred to) in an int and crashes on one that does not fit. The converter reads the text
// first, in pieces of a fixed size, and refuses such a number before OpenCASCADE sees it.
namespace ostrel::step2glb {

/// The largest entity number the converter passes on.
inline constexpr std::uint64_t kLargestEntityNumber = 2147483647;  // 2^31 - 1

/// Reads the STEP text from `fd` (from its start; the offset is not used) and fails when an
/// entity number outside strings and comments is larger than kLargestEntityNumber: "names entity
/// #2147483648, past 2147483647, the largest entity number OpenCASCADE can hold". A failed read
/// fails with the operating system's text.
Status check_entity_numbers(int fd);

}  // namespace ostrel::step2glb
