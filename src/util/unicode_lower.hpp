#pragma once

#include <string>
#include <string_view>

namespace ostrel {

/// The text with every code point replaced by its full lower-case mapping (UnicodeData.txt plus
/// the unconditional lines of SpecialCasing.txt): U+0130 becomes "i" U+0307, the Kelvin sign
/// becomes "k". Mappings are context-free and locale-free: capital sigma is always U+03C3, never
/// the final form U+03C2. Bytes that are not well-formed UTF-8 are copied unchanged and the text
/// around them is still lower-cased.
std::string to_lower_full(std::string_view utf8);

}  // namespace ostrel
