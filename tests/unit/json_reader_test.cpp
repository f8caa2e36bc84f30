/*
 * Feeds short JSON texts to parse() and checks either the exact fault or the value that comes
 * back. Faulty texts run through one parameterized test, with suites grouped by grammar area, and
 * must match in message, line and column. Accepted texts are mostly checked by writing the result
 * back with write_compact, which shows member order, repeated keys and number form in one string;
 * decoded strings are read through a Node instead. The nesting limit is pinned from both sides, by
 * a suite that must fail and a test that must pass.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace ostrel::json {
namespace {

using namespace std::string_literals;

// The expected position counts bytes, not characters. A fault at a byte gives that byte's 1-based
// column, so the x in "[1] x" is column 5. Input that ends too soon gives the column of the last
// byte read, so "[1," is column 3, and column 0 means nothing has been read on that line yet.
struct FaultCase {
  // A std::string rather than a C string, since one case holds a NUL byte in the middle.
  std::string input;
  const char* what;
  std::size_t line;
  std::size_t column;
};

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FaultCase. It prints the input quoted and escaped, which keeps control bytes and broken UTF-8
// readable in test output.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << testing::PrintToString(c.input); }

class JsonFault : public testing::TestWithParam<FaultCase> {};

TEST_P(JsonFault, ReportsWhatAndWhere) {
  const FaultCase& c = GetParam();
  auto result = parse(c.input);
  // The assertion must be fatal, because error() is read next and there is none on a result that
  // holds a value. The streamed write_compact(*result) runs only when the assertion fails, which
  // is just when a value exists.
  ASSERT_FALSE(result.has_value()) << write_compact(*result);
  EXPECT_EQ(result.error().what, c.what);
  EXPECT_EQ(result.error().line, c.line);
  EXPECT_EQ(result.error().column, c.column);
}

// After a comma or colon the parser is waiting for a value, so "[1," reports a value cut short
// while "[1" reports a list. A trailing comma is reported at the closing bracket, not at the
// comma: "[1,]" gives column 4. A misspelt word is reported at its first wrong byte, so "trUe"
// gives column 3, but "tru" merely ends early. A byte order mark and a form feed are not white
// space.
INSTANTIATE_TEST_SUITE_P(Structure, JsonFault,
                         testing::Values(FaultCase{"", "EOF while parsing a value", 1, 0},
                                         FaultCase{"  \n ", "EOF while parsing a value", 2, 1},
                                         FaultCase{"OK", "expected value", 1, 1},
                                         FaultCase{"\xEF\xBB\xBF{}", "expected value", 1, 1},
                                         FaultCase{"[1] x", "trailing characters", 1, 5},
                                         FaultCase{"[1]\f", "trailing characters", 1, 4},
                                         FaultCase{"[", "EOF while parsing a list", 1, 1},
                                         FaultCase{"[1", "EOF while parsing a list", 1, 2},
                                         FaultCase{"[1,", "EOF while parsing a value", 1, 3},
                                         FaultCase{"[1,]", "trailing comma", 1, 4},
                                         FaultCase{"[1 2]", "expected `,` or `]`", 1, 4},
                                         FaultCase{"[1}", "expected `,` or `]`", 1, 3},
                                         FaultCase{"{", "EOF while parsing an object", 1, 1},
                                         FaultCase{R"({"a")", "EOF while parsing an object", 1, 4},
                                         FaultCase{R"({"a":)", "EOF while parsing a value", 1, 5},
                                         FaultCase{R"({"a":1)", "EOF while parsing an object", 1,
                                                   6},
                                         FaultCase{R"({"a":1,)", "EOF while parsing a value", 1, 7},
                                         FaultCase{R"({"a":1,})", "trailing comma", 1, 8},
                                         FaultCase{R"({"a" 1})", "expected `:`", 1, 6},
                                         FaultCase{R"({"a":1 "b":2})", "expected `,` or `}`", 1, 8},
                                         FaultCase{"{1:2}", "key must be a string", 1, 2},
                                         FaultCase{R"({"a":1,2:3})", "key must be a string", 1, 8},
                                         FaultCase{"tru", "EOF while parsing a value", 1, 3},
                                         FaultCase{"trUe", "expected ident", 1, 3},
                                         FaultCase{"nul1", "expected ident", 1, 4},
                                         FaultCase{"[fals]", "expected ident", 1, 6}));

// The line counter advances on LF only; the column restarts after it.
INSTANTIATE_TEST_SUITE_P(
    MultiLine, JsonFault,
    testing::Values(FaultCase{"{\n  \"a\": 1,\n  \"b\": tru e\n}", "expected ident", 3, 11},
                    FaultCase{"[\n1,\n]", "trailing comma", 3, 1},
                    FaultCase{"[1,\n", "EOF while parsing a value", 2, 0},
                    FaultCase{"\r\n[1 x", "expected `,` or `]`", 2, 4},
                    FaultCase{"[1]\n\n  x\n", "trailing characters", 3, 3},
                    FaultCase{"\"a\nb\"",
                              "control character (\\u0000-\\u001F) found while parsing a string", 2,
                              0}));

// A syntax fault points at the byte that cannot continue the number: in "[1.e5]" that is the e in
// column 4. A number that is well formed but too large is known only once its token ends, so the
// fault sits on the last digit: column 7 for "[-1e400]".
INSTANTIATE_TEST_SUITE_P(
    Numbers, JsonFault,
    testing::Values(
        FaultCase{"01", "invalid number", 1, 2}, FaultCase{"-01", "invalid number", 1, 3},
        FaultCase{"-", "EOF while parsing a value", 1, 1}, FaultCase{"[-]", "invalid number", 1, 3},
        FaultCase{"-a", "invalid number", 1, 2}, FaultCase{"1.", "EOF while parsing a value", 1, 2},
        FaultCase{"[1.e5]", "invalid number", 1, 4}, FaultCase{"[1e]", "invalid number", 1, 4},
        FaultCase{"[1e+]", "invalid number", 1, 5}, FaultCase{"+1", "expected value", 1, 1},
        FaultCase{".5", "expected value", 1, 1}, FaultCase{"1e400", "number out of range", 1, 5},
        FaultCase{"[-1e400]", "number out of range", 1, 7}));

INSTANTIATE_TEST_SUITE_P(
    Strings, JsonFault,
    testing::Values(FaultCase{"\"abc", "EOF while parsing a string", 1, 4},
                    FaultCase{"\"\\", "EOF while parsing a string", 1, 2},
                    FaultCase{"\"\\u12", "EOF while parsing a string", 1, 5},
                    FaultCase{R"("a\x")", "invalid escape", 1, 4},
                    FaultCase{R"("\u12G4")", "invalid escape", 1, 6},
                    FaultCase{"\"a\tb\"",
                              "control character (\\u0000-\\u001F) found while parsing a string", 1,
                              3},
                    FaultCase{"\"\0\""s,
                              "control character (\\u0000-\\u001F) found while parsing a string", 1,
                              2},
                    FaultCase{"\"\xFF\"", "invalid unicode code point", 1, 2},
                    FaultCase{"\"\x80\"", "invalid unicode code point", 1, 2},
                    FaultCase{"\"\xC3\x28\"", "invalid unicode code point", 1, 3},
                    FaultCase{"\"\xC0\xAF\"", "invalid unicode code point", 1, 2},
                    FaultCase{"\"\xE0\x80\xAF\"", "invalid unicode code point", 1, 3},
                    FaultCase{"\"\xED\xA0\x80\"", "invalid unicode code point", 1, 3},
                    FaultCase{"\"\xF4\x90\x80\x80\"", "invalid unicode code point", 1, 3},
                    FaultCase{"\"\xE2\x82\"", "invalid unicode code point", 1, 4},
                    FaultCase{"\"\xE2\x82", "EOF while parsing a string", 1, 3},
                    FaultCase{R"("\uD800")", "unexpected end of hex escape", 1, 8},
                    FaultCase{R"("\uD800\n")", "unexpected end of hex escape", 1, 9},
                    FaultCase{R"("\uD800\u0041")", "lone leading surrogate in hex escape", 1, 13},
                    FaultCase{R"("\uD800\uD800")", "lone leading surrogate in hex escape", 1, 13},
                    FaultCase{R"("\uDC00")", "lone leading surrogate in hex escape", 1, 7},
                    FaultCase{R"({"\uDFFF":1})", "lone leading surrogate in hex escape", 1, 8}));

// The 129th open container is refused, whatever comes after it, so 129 and 100000 brackets give
// the same column. Arrays and objects share one count: in the mixed case "[" and 64 objects take 1
// + 64 * 5 = 321 bytes and 65 levels, and the 64th bracket after them is level 129, at column 321
// + 64 = 385.
INSTANTIATE_TEST_SUITE_P(
    Nesting, JsonFault,
    testing::Values(FaultCase{std::string(129, '['), "recursion limit exceeded", 1, 129},
                    FaultCase{std::string(100000, '['), "recursion limit exceeded", 1, 129},
                    FaultCase{"[" + repeat("{\"a\":", 64) + std::string(64, '['),
                              "recursion limit exceeded", 1, 385}));

TEST(JsonParseError, FormatsWhatLineAndColumn) {
  EXPECT_EQ(parse("[1] x").error().to_string(), "trailing characters at line 1 column 5");
  EXPECT_EQ(parse("").error().to_string(), "EOF while parsing a value at line 1 column 0");
}

// The passing side of the limit that the Nesting cases exceed: 128 levels are fine, for arrays and
// for objects alike. The innermost null is a scalar and adds no level.
TEST(JsonReader, AcceptsTheDeepestAllowedNesting) {
  std::string arrays = std::string(128, '[') + std::string(128, ']');
  EXPECT_TRUE(parse(arrays).has_value());

  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"k\":";
  objects += "null";
  objects += std::string(128, '}');
  EXPECT_TRUE(parse(objects).has_value());
}

// Covers the four white space bytes JSON allows, space, tab, CR and LF, as well as a blank inside
// an otherwise empty object.
TEST(JsonReader, AllowsWhiteSpaceAroundEveryToken) {
  auto v = parse(" \t\r\n{ \"a\" : [ 1 , true , null ] , \"b\" : { } }\r\n\t ");
  ASSERT_TRUE(v.has_value()) << v.error().to_string();
  EXPECT_EQ(write_compact(*v), R"({"a":[1,true,null],"b":{}})");
}

// The later value replaces the earlier one whole, even when its type differs, and the key is
// written once.
TEST(JsonReader, RepeatedMemberKeepsItsLastValue) {
  auto v = parse(R"({"a":1,"b":2,"a":{"x":[3]}})");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(write_compact(*v), R"({"a":{"x":[3]},"b":2})");
}

// The empty key comes first and a prefix precedes the longer key, so "a" is before "aa". Were
// bytes compared as signed char, the key starting with C3 would be negative and move ahead of "B".
TEST(JsonReader, OrdersMembersByUnsignedBytes) {
  auto v = parse("{\"b\":1,\"\xC3\xA9\":2,\"a\":3,\"B\":4,\"aa\":5,\"\":6}");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(write_compact(*v), "{\"\":6,\"B\":4,\"a\":3,\"aa\":5,\"b\":1,\"\xC3\xA9\":2}");
}

TEST(JsonReader, DecodesEscapesAndKeepsRawUtf8) {
  struct Case {
    const char* input;
    std::string decoded;
  };
  // Surrogate pairs must join into one code point: D83D and DE00 give 0x10000 + (0x3D << 10) +
  // 0x200 = 0x1F600, four bytes in UTF-8. The last row mixes raw bytes with escapes, so both have
  // to end up in one string in the right order.
  const Case cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u00E9")", "A\xC3\xA9\xC3\xA9"},
      {R"("\u0000")", "\0"s},
      {R"("\u20AC\uFFFF")", "\xE2\x82\xAC\xEF\xBF\xBF"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {"\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F\"", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x7F"},
      {"\"a\\nb\xC3\xA9\\\"\"", "a\nb\xC3\xA9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto v = parse(c.input);
    ASSERT_TRUE(v.has_value()) << v.error().to_string();
    const Node node(*v);
    ASSERT_TRUE(node.is_string());
    EXPECT_EQ(*node.as_string(), c.decoded);
  }
}

// Reads a number and writes it back, or expects the given fault.
TEST(JsonReader, NumbersRoundTrip) {
  struct Case {
    const char* input;
    const char* written;  // null when parsing must fail
    // Rows that name no kind expect a double. That includes "-0", since an integer cannot keep the
    // sign of zero.
    Kind kind = Kind::floating;
  };
  using K = Kind;
  // Integers stay exact from -2^63 to 2^64 - 1, and one step beyond either end turns into a
  // double. Overflow is a fault but underflow is not: "1e400" fails, while "-1e-400" becomes zero
  // and keeps its sign. Exponents too long for a machine integer follow the same rule, and a zero
  // mantissa gives zero whatever the exponent.
  const Case cases[] = {
      {"0", "0", K::unsigned_integer},
      {"-0", "-0.0"},
      {"-0.0", "-0.0"},
      {"2.0", "2.0"},
      {"1e2", "100.0"},
      {"1E+2", "100.0"},
      {"100e-2", "1.0"},
      {"0.1", "0.1"},
      {"-1.5", "-1.5"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"18446744073709551615", "18446744073709551615", K::unsigned_integer},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808", K::signed_integer},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"123456789012345678901234567890", "1.2345678901234568e29"},
      // Correct rounding: halfway between two doubles goes to the even one.
      {"9007199254740993.0", "9007199254740992.0"},
      {"2.5e-324", "5e-324"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"1.7976931348623159e308", nullptr},
      {"1E400", nullptr},
      {"-1e400", nullptr},
      {"1e99999999999999999999", nullptr},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000001",
       "0.0"},
      {"1e-99999999999999999999", "0.0"},
      {"0e99999", "0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto v = parse(c.input);
    if (c.written == nullptr) {
      // A fatal failure leaves the whole test, not just this row, so later rows do not run; the
      // trace names the row that stopped it.
      ASSERT_FALSE(v.has_value()) << write_compact(*v);
      EXPECT_EQ(v.error().what, "number out of range");
      continue;
    }
    ASSERT_TRUE(v.has_value()) << v.error().to_string();
    // The text alone would not tell the kinds apart, as a zero held signed or unsigned is written
    // "0" either way.
    EXPECT_EQ(Node(*v).kind(), c.kind);
    EXPECT_EQ(write_compact(*v), c.written);
  }
}

}  // namespace
}  // namespace ostrel::json
