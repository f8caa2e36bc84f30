#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/failure.hpp"

namespace ostrel::url {

// The WHATWG URL Standard's "domain to ASCII" (not strict): UTS #46 ToASCII with
// UseSTD3ASCIIRules, CheckHyphens and VerifyDnsLength off, CheckBidi and CheckJoiners on,
// non-transitional processing. `domain` is UTF-8. An ASCII domain is only lower-cased.
// Fails with kInvalidIdn when the domain is not a valid international domain name or maps to
// nothing, and as kIdnaUnavailable ("cannot load libidn2.so.0: {why}") when it needs libidn2
// and that cannot be loaded.
std::expected<std::string, ParseFailure> domain_to_ascii(std::string_view domain);

inline constexpr const char* kIdn2LibraryName = "libidn2.so.0";

}  // namespace ostrel::url
