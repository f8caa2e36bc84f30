#include "json/number.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace ostrel::json {
namespace {

// True for the bytes a number token is made of.
bool is_number_byte(char c) noexcept {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool is_integral(std::string_view token) {
  return std::ranges::none_of(token, [](char c) { return c == '.' || c == 'e' || c == 'E'; });
}

// For a token that does not fit a double: true when it is too large, false when it is too
// close to zero.
bool overflows(std::string_view token) {
  std::size_t i = token.front() == '-' ? 1 : 0;
  std::int64_t integer_digits = 0;
  std::int64_t digit_index = 0;
  std::int64_t first_nonzero = -1;
  bool in_fraction = false;
  for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
    if (token[i] == '.') {
      in_fraction = true;
      continue;
    }
    if (!in_fraction) ++integer_digits;
    if (first_nonzero < 0 && token[i] != '0') first_nonzero = digit_index;
    ++digit_index;
  }
  std::int64_t exponent = 0;
  bool negative_exponent = false;
  if (i < token.size()) {
    ++i;
    if (token[i] == '+' || token[i] == '-') negative_exponent = token[i++] == '-';
    for (; i < token.size(); ++i) {
      // Saturate: anything this far out is decided by the sign alone.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
    }
  }
  if (negative_exponent) exponent = -exponent;
  return integer_digits - 1 - first_nonzero + exponent > 0;
}

template <class Integer>
bool read_integer(std::string_view token, Integer& out) {
  return std::from_chars(token.data(), token.data() + token.size(), out).ec == std::errc();
}

}  // namespace

std::size_t number_length(std::string_view text) noexcept {
  std::size_t n = 0;
  while (n < text.size() && is_number_byte(text[n])) ++n;
  return n;
}

bool is_exact_integer(std::string_view token) noexcept {
  if (!is_integral(token) || token == "-0") return false;
  const bool negative = token.front() == '-';
  // Up to 18 digits always fit; longer ones are tried.
  if (token.size() - (negative ? 1 : 0) <= 18) return true;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  return negative ? read_integer(token, i) : read_integer(token, u);
}

std::optional<Number> read_number(std::string_view token) noexcept {
  Number number;
  const bool negative = token.front() == '-';
  if (is_integral(token) && token != "-0") {
    if (negative && read_integer(token, number.signed_value)) {
      number.kind = Kind::signed_integer;
      return number;
    }
    if (!negative && read_integer(token, number.unsigned_value)) return number;
    // Too wide for 64 bits: held as a double below.
  }
  number.kind = Kind::floating;
  const auto result =
      std::from_chars(token.data(), token.data() + token.size(), number.floating_value);
  if (result.ec == std::errc::result_out_of_range) {
    if (overflows(token)) return std::nullopt;
    number.floating_value = negative ? -0.0 : 0.0;
  }
  return number;
}

}  // namespace ostrel::json
