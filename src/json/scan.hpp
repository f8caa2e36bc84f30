#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

// Fast scans over the bytes of JSON strings, eight bytes at a time where they allow it.
namespace ostrel::json::detail {

/// Which bytes of a string a scan passes over: in every case all but the quote, the backslash
/// and the C0 controls; for `ascii` also all but bytes of 0x80 or more; for `visible` also all
/// but DEL and 0xC2 (the first byte of each C1 control's UTF-8 form).
enum class Plain { ascii, any, visible };

template <Plain kind>
inline constexpr auto plain_bytes = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < (kind == Plain::ascii ? 0x80 : 0x100); ++b) {
    plain[b] = b != '"' && b != '\\' && (kind != Plain::visible || (b != 0x7F && b != 0xC2));
  }
  return plain;
}();

inline constexpr std::uint64_t lane_ones = 0x0101010101010101;
inline constexpr std::uint64_t lane_highs = 0x8080808080808080;

// Eight bytes with the first in the lowest bits.
inline std::uint64_t load8(const char* p) noexcept {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = std::byteswap(x);
  return x;
}

/// The high bit of each byte of `x` that is below `n` (up to 0x80). Bytes above the lowest
/// marked one may be marked wrongly; the lowest mark is always right.
inline std::uint64_t bytes_below(std::uint64_t x, std::uint64_t n) noexcept {
  return (x - lane_ones * n) & ~x & lane_highs;
}

/// Like bytes_below, for the bytes equal to `b`.
inline std::uint64_t bytes_equal(std::uint64_t x, unsigned char b) noexcept {
  return bytes_below(x ^ (lane_ones * b), 1);
}

/// Index of the first marked byte of a nonzero mark.
inline std::size_t first_marked(std::uint64_t marks) noexcept {
  return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
}

/// Length of the run at the start of [p, end) made of plain bytes (see plain_bytes).
template <Plain kind>
inline std::size_t plain_run(const char* p, const char* end) noexcept {
  const char* start = p;
  for (; end - p >= 8; p += 8) {
    const std::uint64_t x = load8(p);
    std::uint64_t marks = bytes_equal(x, '"') | bytes_equal(x, '\\') | bytes_below(x, 0x20);
    if constexpr (kind == Plain::ascii) marks |= x & lane_highs;
    if constexpr (kind == Plain::visible) marks |= bytes_equal(x, 0x7F) | bytes_equal(x, 0xC2);
    if (marks != 0) return static_cast<std::size_t>(p - start) + first_marked(marks);
  }
  while (p < end && plain_bytes<kind>[static_cast<unsigned char>(*p)]) ++p;
  return static_cast<std::size_t>(p - start);
}

/// True when the bytes hold DEL or a C1 control in UTF-8 (C2 80..C2 9F).
inline bool has_terminal_control(std::string_view text) noexcept {
  const char* p = text.data();
  const char* end = p + text.size();
  for (;;) {
    p += plain_run<Plain::visible>(p, end);
    if (p == end) return false;
    const auto b = static_cast<unsigned char>(*p);
    if (b == 0x7F) return true;
    if (b == 0xC2 && end - p > 1 && static_cast<unsigned char>(p[1]) <= 0x9F) return true;
    ++p;
  }
}

inline bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

/// True when the eight bytes of `x` are all ASCII digits.
inline bool all_digits(std::uint64_t x) noexcept {
  return ((x & 0xF0F0F0F0F0F0F0F0) | (((x + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
         0x3333333333333333;
}

/// Length of the run of ASCII digits at the start of [p, end).
inline std::size_t digit_run(const char* p, const char* end) noexcept {
  const char* start = p;
  while (end - p >= 8 && all_digits(load8(p))) p += 8;
  while (p < end && is_digit(*p)) ++p;
  return static_cast<std::size_t>(p - start);
}

/// Position of the first quote, DEL or 0xC2 (the first byte of each C1 control's UTF-8 form) in
/// [p, end), which must hold a quote.
inline const char* find_quote_or_terminal_control(const char* p, const char* end) noexcept {
  for (; end - p >= 8; p += 8) {
    const std::uint64_t x = load8(p);
    const std::uint64_t marks = bytes_equal(x, '"') | bytes_equal(x, 0x7F) | bytes_equal(x, 0xC2);
    if (marks != 0) return p + first_marked(marks);
  }
  while (*p != '"' && *p != 0x7F && static_cast<unsigned char>(*p) != 0xC2) ++p;
  return p;
}

/// Position of the first quote in [p, end), which must hold one.
inline const char* find_quote(const char* p, const char* end) noexcept {
  for (; end - p >= 8; p += 8) {
    const std::uint64_t marks = bytes_equal(load8(p), '"');
    if (marks != 0) return p + first_marked(marks);
  }
  while (*p != '"') ++p;
  return p;
}

}  // namespace ostrel::json::detail
