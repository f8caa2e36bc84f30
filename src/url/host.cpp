/*
 * Turns the host text of a URL into its serialised form by one of three routes. A leading "["
 * selects IPv6, whatever the scheme; otherwise a host that is not special is only checked and
 * percent-encoded. A special host is percent-decoded, converted to an ASCII domain and checked,
 * and becomes an IPv4 address if it ends in a number. Failures travel back as a ParseFailure, and
 * one from the IDNA step is passed on unchanged.
 */
#include "url/host.hpp"

#include <optional>
#include <string>

#include "url/failure.hpp"
#include "url/idna.hpp"
#include "url/ip_address.hpp"
#include "url/percent_encode.hpp"
#include "util/utf8.hpp"

namespace ostrel::url {
namespace {

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(char c) {
  auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

std::unexpected<ParseFailure> invalid(std::string_view text) {
  return std::unexpected(ParseFailure{FailureReason::kInvalid, std::string(text)});
}

std::expected<std::string, ParseFailure> parse_ipv6_host(std::string_view input) {
  if (input.size() < 2 || input.back() != ']') return invalid(failure::kInvalidIpv6);
  std::optional<Ipv6Address> address = parse_ipv6(input.substr(1, input.size() - 2));
  if (!address) return invalid(failure::kInvalidIpv6);
  return "[" + serialize_ipv6(*address) + "]";
}

std::expected<std::string, ParseFailure> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(c)) return invalid(failure::kInvalidDomainCharacter);
  }
  return percent_encode(input, EncodeSet::kC0Control);
}

}  // namespace

std::expected<std::string, ParseFailure> parse_host(std::string_view input, bool is_special) {
  if (!input.empty() && input.front() == '[') return parse_ipv6_host(input);
  if (!is_special) return parse_opaque_host(input);

  const std::string domain = utf8::to_lossy(percent_decode(input));
  auto ascii_domain = domain_to_ascii(domain);
  if (!ascii_domain) return std::unexpected(std::move(ascii_domain.error()));
  // The check has to follow decoding and conversion, since escapes hide characters until then:
  // "a%2Fb" becomes "a/b" and is refused for its "/".
  for (char c : *ascii_domain) {
    if (is_forbidden_domain_code_point(c)) return invalid(failure::kInvalidDomainCharacter);
  }
  if (ends_in_a_number(*ascii_domain)) {
    std::optional<Ipv4Address> address = parse_ipv4(*ascii_domain);
    if (!address) return invalid(failure::kInvalidIpv4);
    return serialize_ipv4(*address);
  }
  return std::move(*ascii_domain);
}

}  // namespace ostrel::url
