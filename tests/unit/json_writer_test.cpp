#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "json_test_support.hpp"
#include "json_value_of.hpp"

namespace ostrel::json {
namespace {

using namespace std::string_literals;

// The text read and written again, pretty or compact.
std::string pretty(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << v.error().to_string();
  return v ? write_pretty(*v) : std::string();
}

std::string compact(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << v.error().to_string();
  return v ? write_compact(*v) : std::string();
}

TEST(JsonWriter, PrettyIndentsTwoSpacesPerLevel) {
  EXPECT_EQ(pretty(R"([{"a":1,"b":[]}])"), "[\n  {\n    \"a\": 1,\n    \"b\": []\n  }\n]");
  EXPECT_EQ(pretty(R"({"z":{"y":[true,{}]},"a":"s","n":null})"),
            "{\n"
            "  \"a\": \"s\",\n"
            "  \"n\": null,\n"
            "  \"z\": {\n"
            "    \"y\": [\n"
            "      true,\n"
            "      {}\n"
            "    ]\n"
            "  }\n"
            "}");
}

TEST(JsonWriter, EmptyContainersAndScalarsStayOnOneLine) {
  for (const char* text : {"[]", "{}", "1", "\"x\"", "null", "-2.5"}) {
    EXPECT_EQ(pretty(text), text);
    EXPECT_EQ(compact(text), text);
  }
}

TEST(JsonWriter, CompactHasNoWhiteSpace) {
  EXPECT_EQ(compact(" { \"b\" : [ 1 , { } ] , \"a\" : \" x \" } "), R"({"a":" x ","b":[1,{}]})");
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlBytes) {
  const Value text("\"\\\b\f\n\r\t\x01\x1f\x7f/\xC3\xA9"s + "\0"s);
  const std::string expected = R"("\"\\\b\f\n\r\t\u0001\u001f)"s + "\x7f/\xC3\xA9" + R"(\u0000")";
  EXPECT_EQ(write_compact(text), expected);
  EXPECT_EQ(write_pretty(text), expected);
  const auto read_back = parse(expected);
  ASSERT_TRUE(read_back.has_value());
  EXPECT_EQ(Node(*read_back).as_string(), *text.as_string());
  EXPECT_EQ(write_compact(*read_back), expected);
  EXPECT_EQ(write_compact(Value(Object{{"a\nb", 1}})), R"({"a\nb":1})");
}

TEST(JsonWriter, DoublesUseTheShortestDigitsThatReadBack) {
  struct Case {
    double value;
    const char* written;
  };
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-2.0, "-2.0"},
      {0.1, "0.1"},
      {123.456, "123.456"},
      {1.0 / 3, "0.3333333333333333"},
      {0.001, "0.001"},
      {1e-5, "0.00001"},
      {1.25e-5, "0.0000125"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1234567890123456.0, "1234567890123456.0"},
      {123456789012345.67, "123456789012345.67"},
      {1e16, "1e16"},
      {1.8446744073709552e19, "1.8446744073709552e19"},
      {1e20, "1e20"},
      {1e21, "1e21"},
      {-1.5e300, "-1.5e300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    EXPECT_EQ(write_compact(Value(c.value)), c.written);
  }
}

TEST(JsonWriter, IntegersInDecimal) {
  EXPECT_EQ(write_compact(Value(Array{0, 42, -7, std::numeric_limits<std::uint64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min()})),
            "[0,42,-7,18446744073709551615,-9223372036854775808]");
}

// Built values and read documents go through the same rules: key order, two-space indentation.
TEST(JsonWriter, BuiltAndReadValuesWriteAlike) {
  const Value built(Object{{"b", Array{1, "x", Object{}}}, {"a", Object{{"n", nullptr}}}});
  const auto read = parse(R"({"b":[1,"x",{}],"a":{"n":null}})");
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(write_pretty(built), write_pretty(*read));
  EXPECT_EQ(write_compact(built), write_compact(*read));
}

// A large document reaches the sink in a few big pieces that join to the whole pretty text, as
// the Value writer writes the same values.
TEST(JsonWriter, PrettyTextGoesToTheSinkInLargePieces) {
  std::string text = "[";
  for (int i = 0; i < 40000; ++i) {
    if (i > 0) text += ',';
    text += R"({"name":"part-)" + std::to_string(i) + R"(","id":)" + std::to_string(i) +
            R"(,"tags":["a\n","b"],"at":0.5})";
  }
  text += "]";
  const auto doc = parse(text);
  ASSERT_TRUE(doc.has_value());

  std::vector<std::string> pieces;
  const auto written =
      write_pretty(*doc, [&](std::string_view piece) { pieces.emplace_back(piece); });
  ASSERT_TRUE(written.has_value());
  std::string joined;
  for (const std::string& piece : pieces) joined += piece;
  EXPECT_EQ(joined, write_pretty(testing_support::value_of(*doc)));
  ASSERT_GT(pieces.size(), 4u);
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    EXPECT_GE(pieces[i].size(), 256u * 1024) << i;
    EXPECT_LT(pieces[i].size(), 256u * 1024 + 1024) << i;
  }
}

TEST(JsonWriter, SmallDocumentIsOnePiece) {
  const auto doc = parse("[1]");
  ASSERT_TRUE(doc.has_value());
  std::vector<std::string> pieces;
  ASSERT_TRUE(write_pretty(*doc, [&](std::string_view piece) { pieces.emplace_back(piece); }));
  EXPECT_EQ(pieces, std::vector<std::string>{"[\n  1\n]"});
}

std::string streamed(std::string_view text, Escapes escapes) {
  const auto doc = parse(text);
  EXPECT_TRUE(doc.has_value()) << doc.error().to_string();
  if (!doc) return {};
  std::string out;
  const auto add = [&](std::string_view piece) { out += piece; };
  EXPECT_TRUE(write_pretty(*doc, add, escapes));
  return out;
}

// For a terminal, DEL and the C1 controls become \u escapes wherever they stand: in strings
// kept as they were read and in strings that had escapes, in values and in keys. Other
// characters, NBSP (C2 A0) included, stay as they are.
TEST(JsonWriter, EscapesTerminalControlsWhenAsked) {
  struct Case {
    std::string json;
    std::string written;
  };
  const Case cases[] = {
      {R"(["plain Grüße"])", "[\n  \"plain Grüße\"\n]"},
      {"[\"del\x7f\"]", "[\n  \"del\\u007f\"\n]"},
      {"[\"\u0080\u009b[2J\u009f\", \"\u00a0\"]",
       "[\n  \"\\u0080\\u009b[2J\\u009f\",\n  \"\u00a0\"\n]"},
      {R"(["\u007f\u009b\n\u00a0"])", "[\n  \"\\u007f\\u009b\\n\u00a0\"\n]"},
      {"{\"k\x7f\": 1, \"k\\u0085\": 2}", "{\n  \"k\\u007f\": 1,\n  \"k\\u0085\": 2\n}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(streamed(c.json, Escapes::json_and_terminal_controls), c.written);
    const auto doc = parse(c.json);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(streamed(c.json, Escapes::json), write_pretty(testing_support::value_of(*doc)));
  }
}

// Objects in a row mostly share their keys, and the writer reuses the order it found for the
// last object at the same depth; each of these differs from the one before in some way.
TEST(JsonWriter, OrdersEachObjectOfARowByItsOwnKeys) {
  EXPECT_EQ(compact(R"([{"b":1,"a":2},{"b":3,"a":4},{"b":5,"c":6},{"a":7,"a":8},)"
                    R"({"a":9,"b":0,"a":1},{"a\u0062":1,"ab":2},{"ab":3,"ab":4},{},)"
                    R"({"z":{"y":1,"x":2}},{"z":{"y":3,"w":4}}])"),
            R"([{"a":2,"b":1},{"a":4,"b":3},{"b":5,"c":6},{"a":8},{"a":1,"b":0},{"ab":2},)"
            R"({"ab":4},{},{"z":{"x":2,"y":1}},{"z":{"w":4,"y":3}}])");
}

// Objects nested as deep as a document may go, each with its members out of order, so that
// every level is reordered while the levels above wait for their next member; and rows whose
// objects nest deeper than any before them. The text is the same as that of the same values
// built as Values and written by their own, simpler rules.
TEST(JsonWriter, ReordersObjectsAtEveryDepth) {
  std::string deep;
  for (int level = 0; level < 127; ++level) deep += R"({"z":)" + std::to_string(level) + R"(,"y":)";
  deep += "[]";
  for (int level = 0; level < 127; ++level) deep += R"(,"a":{"c":1,"b":2}})";
  std::string rows = "[";
  for (int depth = 1; depth < 40; ++depth) {
    rows += depth > 1 ? "," : "";
    for (int level = 0; level < depth; ++level) rows += R"({"k":2.50,"j":)";
    rows += "null";
    for (int level = 0; level < depth; ++level) rows += R"(,"i":"x"})";
  }
  rows += "]";
  for (const std::string& text : {deep, rows}) {
    const auto doc = parse(text);
    ASSERT_TRUE(doc.has_value()) << doc.error().to_string();
    const Value value = testing_support::value_of(*doc);
    EXPECT_EQ(write_pretty(*doc), write_pretty(value));
    EXPECT_EQ(write_compact(*doc), write_compact(value));
  }
}

}  // namespace
}  // namespace ostrel::json
