#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "json/document.hpp"
#include "util/reserved_buffer.hpp"

namespace ostrel::json {

/// Why a document was rejected, and where. `line` is 1-based; `column` counts the bytes of that
/// line read so far, including the byte that showed the fault (at end of input: the line's
/// length). A failure that belongs to no place in the text (running out of memory, a text too
/// large to index) has line 0.
struct ParseError {
  std::string what;
  std::size_t line = 0;
  std::size_t column = 0;

  /// "{what} at line {line} column {column}"; just "{what}" for a failure without a place.
  std::string to_string() const;
};

/// Deepest nesting of arrays and objects that `parse` accepts.
inline constexpr int max_nesting_depth = 128;

/// Reads exactly one JSON value from `bytes`, with only white space around it, into a document
/// that keeps its own copy of the bytes. Fails with a place in the text for a fault in it, with
/// "out of memory" when memory runs out and with "document too large" for a text of 3 GiB or
/// more.
std::expected<Document, ParseError> parse(std::string_view bytes);

/// The same for a text that the document takes over instead of copying.
std::expected<Document, ParseError> parse_owned(std::string text);
std::expected<Document, ParseError> parse_owned(ReservedBuffer text);

}  // namespace ostrel::json
