#pragma once

#include <string>
#include <string_view>

namespace ostrel::step2glb {

/// `text` as one line that is safe on a terminal: control characters, stray bytes and line
/// breaks (from a file name, or from OpenCASCADE) are shown as escapes ("\n", "\r", "\x1b",
/// "\xff"). Text that is already escaped stays as it is.
std::string one_line(std::string_view text);

}  // namespace ostrel::step2glb
