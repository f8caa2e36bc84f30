#include "util/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ostrel {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the (well-formed) sequence at `i` whose length is `n`.
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(s[i + k]); };
  switch (n) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    case 3:
      return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    default:
      return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
             (b(3) & 0x3Fu);
  }
}

std::size_t lead_length(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC2) return 0;  // continuation byte or overlong lead
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

bool is_continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

// The white-space code point whose sequence starts at `i` and is `n` bytes long, if it is one.
bool white_space_at(std::string_view s, std::size_t i, std::size_t n) {
  if (n == 0 || i + n > s.size()) return false;
  for (std::size_t k = 1; k < n; ++k) {
    if (!is_continuation(static_cast<std::uint8_t>(s[i + k]))) return false;
  }
  return is_white_space(decode(s, i, n));
}

}  // namespace

std::string_view trim_whitespace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = lead_length(static_cast<std::uint8_t>(s[begin]));
    if (!white_space_at(s, begin, n)) break;
    begin += n;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && is_continuation(static_cast<std::uint8_t>(s[start]))) --start;
    const std::size_t n = lead_length(static_cast<std::uint8_t>(s[start]));
    if (n != end - start || !white_space_at(s, start, n)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace ostrel
