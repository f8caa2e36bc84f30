#pragma once

#include <cstddef>
#include <string_view>

// Numbers as the writer writes those that are not integers held as one: the shortest digits that
// read back as the same double, laid out as a plain decimal with at least one digit after the
// point ("1.0", "0.00125") or, far from 1, in exponent form ("1e16", "-1.5e-7"); "null" for a
// value that is not finite.
namespace ostrel::json {

/// Room that write_double and write_number need at `out`.
inline constexpr std::size_t max_number_chars = 32;

/// Writes `d` at `out` and returns the end of what it wrote.
char* write_double(double d, char* out) noexcept;

/// What write_number read and wrote.
struct WrittenNumber {
  std::size_t token_length;
  char* end;
};

/// Writes the number token at the start of `text` (which matches the JSON number grammar) as the
/// writer writes a document's numbers: an integer held as one (see is_exact_integer) as it
/// stands, any other number as write_double writes the double it reads as, without going
/// through the double where the token's own digits allow it. A token too large for a double
/// reads as an infinity.
WrittenNumber write_number(std::string_view text, char* out) noexcept;

}  // namespace ostrel::json
