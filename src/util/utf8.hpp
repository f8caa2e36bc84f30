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

/// Decodes the sequence that starts at `pos`, which must be inside `bytes`.
Decoded decode(std::string_view bytes, std::size_t pos);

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
