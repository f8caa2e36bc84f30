#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/failure.hpp"

namespace ostrel::url {

// The WHATWG URL Standard's host parser, returning the serialised host: a lower-case ASCII
// domain, a dotted IPv4 address, "[" IPv6 "]", a percent-encoded opaque host (schemes that are
// not special), or "" (an empty opaque host). `input` may hold percent-escapes and UTF-8.
std::expected<std::string, ParseFailure> parse_host(std::string_view input, bool is_special);

}  // namespace ostrel::url
