#pragma once

#include <string_view>

namespace ostrel {

/// The text without leading and trailing Unicode White_Space (space, tab, CR, LF, NBSP, the
/// ideographic space and the rest of the set). Bytes that are not valid UTF-8 are kept.
std::string_view trim_whitespace(std::string_view utf8);

/// Whether every byte of the text is below 0x80.
bool is_ascii(std::string_view text) noexcept;

/// Whether the two texts are equal when ASCII letters are compared without regard to case (as
/// header names are); every other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

}  // namespace ostrel
