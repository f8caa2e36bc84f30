#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::url {

// Decodes the Punycode (RFC 3492) of one label, without its "xn--" prefix. Nothing for input
// that is not valid Punycode.
std::optional<std::u32string> punycode_decode(std::string_view input);

}  // namespace ostrel::url
