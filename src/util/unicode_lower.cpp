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

// The code point encoded at `i` and its length in bytes; length 0 when the bytes there are not
// a well-formed sequence.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
};

Decoded decode(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return {lead, 1};
  std::size_t need;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2;
    cp = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3;
    cp = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {};
  }
  if (s.size() - i <= need) return {};
  for (std::size_t k = 1; k <= need; ++k) {
    const std::uint8_t b = byte(i + k);
    if (b < lo || b > hi) return {};
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1};
}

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

std::string to_lower_full(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const char c = utf8[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
      ++i;
      continue;
    }
    const Decoded d = decode(utf8, i);
    if (d.length == 0) {
      out += c;
      ++i;
      continue;
    }
    append_lower(d.code_point, out);
    i += d.length;
  }
  return out;
}

}  // namespace ostrel
