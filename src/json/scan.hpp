#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Fast scans over the bytes of JSON strings: sixteen bytes at a time where SSE2 is there (every
// x86-64 processor), eight at a time in a 64-bit word, then byte by byte.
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

#if defined(__SSE2__)
inline __m128i load16(const char* p) noexcept {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i equal16(__m128i x, unsigned char b) noexcept {
  return _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(b)));
}

/// One bit for each of the sixteen bytes at `p` that is not plain (see plain_bytes).
template <Plain kind>
inline unsigned not_plain16(const char* p) noexcept {
  const __m128i x = load16(p);
  __m128i marks = _mm_or_si128(equal16(x, '"'), equal16(x, '\\'));
  if constexpr (kind == Plain::ascii) {
    // Compared as signed, the bytes of 0x80 and up are below 0x20 too.
    marks = _mm_or_si128(marks, _mm_cmplt_epi8(x, _mm_set1_epi8(0x20)));
  } else {
    marks = _mm_or_si128(marks, _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x));
  }
  if constexpr (kind == Plain::visible) {
    marks = _mm_or_si128(marks, _mm_or_si128(equal16(x, 0x7F), equal16(x, 0xC2)));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(marks));
}
#endif

/// Length of the run at the start of [p, end) made of plain bytes (see plain_bytes).
template <Plain kind>
inline std::size_t plain_run(const char* p, const char* end) noexcept {
  const char* start = p;
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const unsigned marks = not_plain16<kind>(p);
    if (marks != 0) return static_cast<std::size_t>(p - start + std::countr_zero(marks));
  }
#endif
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

/// Position of the first quote in [p, end), which must hold one.
inline const char* find_quote(const char* p, const char* end) noexcept {
#if defined(__SSE2__)
  for (; end - p >= 16; p += 16) {
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(equal16(load16(p), '"')));
    if (marks != 0) return p + std::countr_zero(marks);
  }
#endif
  for (; end - p >= 8; p += 8) {
    const std::uint64_t marks = bytes_equal(load8(p), '"');
    if (marks != 0) return p + first_marked(marks);
  }
  while (*p != '"') ++p;
  return p;
}

}  // namespace ostrel::json::detail
