// The JSON reader on any bytes: a value or one of its fixed failure descriptions with a position
// inside the input. Whatever it accepts must have an index that agrees with its text and survive
// the writer: both forms read back as an equal value, the compact form is a fixed point, and the
// document writer writes what the Value writer writes for the same values.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "../unit/json_test_support.hpp"
#include "../unit/json_value_of.hpp"
#include "fuzz_check.hpp"
#include "json/reader.hpp"
#include "json/validate.hpp"
#include "json/writer.hpp"
#include "util/utf8.hpp"

namespace {

using ostrel::fuzz::check;

constexpr std::array<std::string_view, 20> kFailures = {
    "EOF while parsing a value",
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "invalid number",
    "number out of range",
    "invalid escape",
    "invalid unicode code point",
    "lone leading surrogate in hex escape",
    "unexpected end of hex escape",
    "trailing characters",
    "expected value",
    "expected ident",
    "recursion limit exceeded",
    "expected `,` or `]`",
    "trailing comma",
    "key must be a string",
    "expected `:`",
    "expected `,` or `}`",
    "control character (\\u0000-\\u001F) found while parsing a string",
};

void check_failure(std::string_view bytes, const ostrel::json::ParseError& error) {
  if (error.what == "out of memory") {
    check(error.line == 0 && error.to_string() == error.what, "out of memory with a place");
    return;
  }
  check(std::ranges::find(kFailures, error.what) != kFailures.end(), "unknown failure text",
        error.what);
  const auto lines = static_cast<std::size_t>(std::ranges::count(bytes, '\n')) + 1;
  check(error.line >= 1 && error.line <= lines, "failure line outside the input",
        error.to_string());
  check(error.column <= bytes.size(), "failure column past the input", error.to_string());
}

void check_round_trip(ostrel::json::Node value, const std::string& text) {
  check(ostrel::utf8::is_valid(text), "writer output is not UTF-8", text);
  auto again = ostrel::json::parse(text);
  if (!again)
    ostrel::fuzz::fail("writer output does not read back", again.error().to_string() + ": " + text);
  check(*again == value, "writer output reads back as another value", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto value = ostrel::json::parse(bytes);
  if (!value) {
    check_failure(bytes, value.error());
    return 0;
  }
  check(ostrel::utf8::is_valid(bytes), "accepted a document that is not UTF-8", bytes);
  const std::string fault = ostrel::json::index_fault(*value);
  check(fault.empty(), "the index parts from the text", fault + ": " + std::string(bytes));
  const std::string compact = ostrel::json::write_compact(*value);
  check_round_trip(*value, compact);
  std::string pretty;
  const auto written =
      ostrel::json::write_pretty(*value, [&](std::string_view piece) { pretty += piece; });
  check(written.has_value(), "the pretty writer failed", bytes);
  check_round_trip(*value, pretty);
  const ostrel::json::Value rebuilt = ostrel::json::testing_support::value_of(*value);
  check(ostrel::json::write_pretty(rebuilt) == pretty, "the Value writer writes other text",
        pretty);
  const auto again = ostrel::json::parse(compact);
  check(again && ostrel::json::write_compact(*again) == compact,
        "compact output is not a fixed point", compact);
  return 0;
}
