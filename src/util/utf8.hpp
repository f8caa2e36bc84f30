#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::utf8 {

/// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid(std::string_view bytes);

/// Decodes the bytes as UTF-8, replacing each maximal ill-formed subsequence with U+FFFD.
std::string to_lossy(std::string_view bytes);

/// Appends the UTF-8 encoding of one code point.
void append(std::string& out, std::uint32_t code_point);

}  // namespace ostrel::utf8
