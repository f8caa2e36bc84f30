#include "util/unicode_lower.hpp"

#include "util/utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

namespace ostrel {
namespace {

// Code points first, first + stride, ..., last all map to themselves plus delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t stride;
};

// A code point whose lower case is more than one code point.
struct LowerExpansion {
  char32_t code_point;
  char32_t lower[3];
};

#include "util/unicode_lower_table.inc"

void append_lower(char32_t cp, std::string& out) {
  const auto expansion =
      std::lower_bound(std::begin(kLowerExpansions), std::end(kLowerExpansions), cp,
                       [](const LowerExpansion& e, char32_t c) { return e.code_point < c; });
  if (expansion != std::end(kLowerExpansions) && expansion->code_point == cp) {
    for (const char32_t lower : expansion->lower) {
      if (lower != 0) utf8::append(out, lower);
    }
    return;
  }
  // The last run starting at or before cp; runs do not overlap.
  const auto after = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                                      [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (after != std::begin(kLowerRuns)) {
    const LowerRun& run = *std::prev(after);
    if (cp <= run.last && (cp - run.first) % run.stride == 0) {
      utf8::append(out, static_cast<std::uint32_t>(static_cast<std::int64_t>(cp) + run.delta));
      return;
    }
  }
  utf8::append(out, cp);
}

}  // namespace

std::string to_lower_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, i);
    if (d.valid) {
      append_lower(d.code_point, out);
    } else {
      out.append(text.substr(i, d.length));
    }
    i += d.length;
  }
  return out;
}

}  // namespace ostrel
