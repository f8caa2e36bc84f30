// The URL parser on any text, alone or against a base: a URL or one of the fixed failure texts.
// What parses serialises as ASCII and parses again from its href to the same href. The same text
// as a percent-encoded path segment stays exactly one segment and decodes back to itself.
//
// Input: the first byte's low bit picks the form. 0: the rest is the input. 1: the rest is the
// base, a NUL byte, then the input.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/path_segment.hpp"
#include "fuzz_check.hpp"
#include "url/failure.hpp"
#include "url/url.hpp"

namespace {

using ostrel::fuzz::check;
namespace failure = ostrel::url::failure;

constexpr std::array<std::string_view, 8> kFailures = {
    failure::kNoBase,
    failure::kOpaqueBase,
    failure::kEmptyHost,
    failure::kInvalidPort,
    failure::kInvalidIpv4,
    failure::kInvalidIpv6,
    failure::kInvalidDomainCharacter,
    failure::kInvalidIdn,
};

// Spaces may stay in an opaque path ("a: b"); controls and non-ASCII bytes are always encoded.
bool is_printable_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return c >= 0x20 && c < 0x7F; });
}

// Checks one parse result; true when it is a URL.
bool check_result(const std::expected<ostrel::url::Url, ostrel::url::ParseFailure>& url,
                  std::string_view input) {
  if (!url) {
    check(std::ranges::find(kFailures, url.error().text) != kFailures.end(), "unknown failure text",
          url.error().text);
    return false;
  }
  const std::string href = url->href();
  check(is_printable_ascii(href), "href holds a control or non-ASCII byte", href);
  check(href.starts_with(url->scheme() + ":"), "href does not start with the scheme", href);
  const std::string without_fragment = url->href_without_fragment();
  check(href.starts_with(without_fragment), "href_without_fragment is not a prefix", href);
  check(url->fragment().has_value() ? href == without_fragment + "#" + *url->fragment()
                                    : href == without_fragment,
        "href_without_fragment drops more than the fragment", href);

  auto again = ostrel::url::parse(href);
  if (!again) ostrel::fuzz::fail("href does not parse again", std::string(input) + " -> " + href);
  check(again->href() == href, "href parses again to another href",
        std::string(input) + " -> " + href + " -> " + again->href());
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void check_path_segment(std::string_view value) {
  auto segment = ostrel::api::path_segment("name", value);
  if (value == "." || value == "..") {
    check(!segment, "a dot segment was accepted", value);
    return;
  }
  check(segment.has_value(), "a value other than a dot segment was refused", value);
  std::string decoded;
  for (std::size_t i = 0; i < segment->size(); ++i) {
    const char c = (*segment)[i];
    check(c > 0x20 && c < 0x7F && c != '/' && c != '?' && c != '#', "segment holds a delimiter",
          *segment);
    if (c != '%') {
      decoded += c;
      continue;
    }
    check(i + 2 < segment->size() && hex_value((*segment)[i + 1]) >= 0 &&
              hex_value((*segment)[i + 2]) >= 0,
          "segment holds a bare '%'", *segment);
    decoded += static_cast<char>(hex_value((*segment)[i + 1]) * 16 + hex_value((*segment)[i + 2]));
    i += 2;
  }
  check(decoded == value, "segment does not decode to the value", *segment);

  const std::string base = "https://h.example/api/molecules/";
  auto url = ostrel::url::parse(base + *segment + "/x");
  if (!url) ostrel::fuzz::fail("URL with the segment does not parse", *segment);
  check(url->href() == base + *segment + "/x", "the URL parser rewrote the segment", url->href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if ((data[0] & 1) == 0) {
    check_result(ostrel::url::parse(rest), rest);
    check_path_segment(rest);
    return 0;
  }
  const std::size_t nul = rest.find('\0');
  if (nul == std::string_view::npos) return 0;
  const std::string_view base_text = rest.substr(0, nul);
  const std::string_view input = rest.substr(nul + 1);
  auto base = ostrel::url::parse(base_text);
  if (!check_result(base, base_text)) return 0;
  check_result(ostrel::url::parse(input, &*base), input);
  return 0;
}
