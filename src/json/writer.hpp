#pragma once

#include <string>

#include "json/value.hpp"

namespace ostrel::json {

/// The value as JSON text with no white space between tokens. Object members come in key
/// order; non-finite doubles are written as null.
std::string write_compact(const Value& value);

/// The value as JSON text indented by two spaces per level, one element or member per line,
/// "[]" and "{}" for empty containers. No newline at the end.
std::string write_pretty(const Value& value);

}  // namespace ostrel::json
