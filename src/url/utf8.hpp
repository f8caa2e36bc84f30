#pragma once

#include <string>
#include <string_view>

namespace ostrel::url {

bool is_ascii(std::string_view text);

// Returns `text` with each malformed UTF-8 sequence replaced by U+FFFD, the way the WHATWG
// Encoding Standard's UTF-8 decoder does it. Well-formed input comes back unchanged.
std::string repair_utf8(std::string_view text);

// The code points of well-formed UTF-8 (as repair_utf8 returns it).
std::u32string decode_utf8(std::string_view text);

}  // namespace ostrel::url
