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

inline constexpr const char* kIdn2LibraryName = "libidn2.so.0";

/// Why libidn2 could not be loaded ("cannot load libidn2.so.0: {why}"), once a domain that
/// needs it was converted and the library turned out to be missing; else empty. Every such
/// domain is then refused by domain_to_ascii.
const std::optional<std::string>& idna_library_failure();

}  // namespace ostrel::url
