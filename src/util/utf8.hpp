#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::utf8 {

/// One step of decoding at a position. For well-formed bytes: the code point and the length of
/// its sequence (1 to 4). For ill-formed bytes (a stray byte, an overlong form, a surrogate, a
/// value past U+10FFFF, a cut-off sequence): `valid` is false and `length` is the maximal
/// ill-formed subsequence, the part that a lossy decoder replaces with one U+FFFD.
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 1;
  bool valid = true;
};

/// Decodes the sequence that starts at `pos`, which must be inside `bytes`. Inline: readers of
/// long texts call it for every character that is not ASCII.
inline Decoded decode(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return {lead, 1, true};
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
    return {0, 1, false};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) return {0, k, false};
    const std::uint8_t b = byte(i + k);
    if (b < lo || b > hi) return {0, k, false};
    lo = 0x80;
    hi = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need + 1, true};
}

/// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid(std::string_view bytes);

/// Decodes the bytes as UTF-8, replacing each maximal ill-formed subsequence with U+FFFD.
std::string to_lossy(std::string_view bytes);

/// The code points of the bytes, each maximal ill-formed subsequence read as U+FFFD (the code
/// points of to_lossy's result).
std::u32string code_points(std::string_view bytes);

/// Appends the UTF-8 encoding of one code point.
void append(std::string& out, std::uint32_t code_point);

}  // namespace ostrel::utf8
