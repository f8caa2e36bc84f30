#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/kind.hpp"

// Number tokens of a JSON text that the reader has already checked against the grammar
// (-?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?), read when their value is asked for.
namespace ostrel::json {

/// A number's value as the document model holds it; `kind` says which field is set.
struct Number {
  Kind kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double floating_value = 0;
};

/// Length of the number token at the start of `text`.
std::size_t number_length(std::string_view text) noexcept;

/// True when the token is an integer held as one (no fraction or exponent, not "-0", within
/// 64 bits): the writer then writes exactly the token again.
bool is_exact_integer(std::string_view token) noexcept;

/// The token's value: an integer within 64 bits as one, anything else as the nearest double.
/// A value too close to zero for a double reads as a zero of the token's sign; nullopt when the
/// value is too large for a double.
std::optional<Number> read_number(std::string_view token) noexcept;

}  // namespace ostrel::json
