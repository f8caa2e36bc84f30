#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace ostrel::json {

/// Why a document was rejected, and where. `line` is 1-based; `column` counts the bytes of that
/// line read so far, including the byte that showed the fault (at end of input: the line's
/// length).
struct ParseError {
  std::string what;
  std::size_t line = 0;
  std::size_t column = 0;

  /// "{what} at line {line} column {column}".
  std::string to_string() const;
};

/// Deepest nesting of arrays and objects that `parse` accepts.
inline constexpr int max_nesting_depth = 128;

/// Reads exactly one JSON value from `bytes`, with only white space around it.
std::expected<Value, ParseError> parse(std::string_view bytes);

}  // namespace ostrel::json
