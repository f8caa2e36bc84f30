#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::url {

// The WHATWG URL Standard's "domain to ASCII" (not strict): UTS #46 ToASCII with
// UseSTD3ASCIIRules, CheckHyphens and VerifyDnsLength off, CheckBidi and CheckJoiners on,
// non-transitional processing. `domain` is UTF-8. An ASCII domain is only lower-cased.
// Returns nothing when the domain is not a valid international domain name or maps to nothing.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace ostrel::url
