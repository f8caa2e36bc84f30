#pragma once

#include <string>
#include <string_view>

namespace ostrel::utf8 {

/// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid(std::string_view bytes);

/// Decodes the bytes as UTF-8, replacing each maximal ill-formed subsequence with U+FFFD.
std::string to_lossy(std::string_view bytes);

}  // namespace ostrel::utf8
