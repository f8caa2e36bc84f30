#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "json/document.hpp"
#include "json/value.hpp"

// What the tests ask of JSON values beyond what the program does with them: comparing two
// documents' values, a value's text when it is written as it stands, and pretty text as one
// string. Written on the library's public interface; shared by the unit tests and the fuzz
// targets.
namespace ostrel::json {

/// Same kind and same content; members compare in key order with repeated keys resolved. An
/// integer never equals a double, and -0.0 equals 0.0. May throw std::bad_alloc.
bool operator==(Node a, Node b);

/// The value's text when writing it gives that text again: a string without escapes (quotes
/// included), an integer held as one, true, false or null. Nothing for other values.
std::optional<std::string_view> verbatim(Node node);

/// The pretty text of a built value: its scalars and keys as write_compact writes them, laid
/// out as the writer lays out pretty text (two spaces per level, one element or member per
/// line, ": " after a key, "[]" and "{}" when empty, no newline at the end).
std::string write_pretty(const Value& value);

/// The pretty text of a document's value, as the program streams it, joined.
std::string write_pretty(Node node);

}  // namespace ostrel::json
