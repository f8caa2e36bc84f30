#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "json/document.hpp"
#include "json/value.hpp"
#include "util/result.hpp"

// JSON text from values: compact (no white space between tokens) or pretty (indented by two
// spaces per level, one element or member per line, "[]" and "{}" for empty containers, no
// newline at the end). Object members come in key order, bytes compared as unsigned, and a
// repeated key of a document is written once with its last value; non-finite doubles are
// written as null.
namespace ostrel::json {

std::string write_compact(const Value& value);
std::string write_compact(Node node);

/// Takes written text piece by piece, in order.
using TextSink = std::function<void(std::string_view)>;

/// Which characters of strings are written as escapes: those JSON requires (the quote, the
/// backslash, the C0 controls), or also DEL and the C1 controls U+0080..U+009F ("\u007f",
/// "\u009b"), which a JSON reader takes as the same characters but a terminal would act on.
enum class Escapes { json, json_and_terminal_controls };

/// The pretty text of `node` handed to `sink` in pieces of about 256 KiB instead of being built
/// whole; each piece ends after a whole value. Fails with "out of memory" when memory runs out;
/// the sink may then have had part of the text.
Status write_pretty(Node node, const TextSink& sink, Escapes escapes = Escapes::json);

}  // namespace ostrel::json
