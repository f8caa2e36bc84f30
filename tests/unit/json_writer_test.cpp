#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace ostrel::json {
namespace {

using namespace std::string_literals;

Value parsed(std::string_view text) {
  auto v = parse(text);
  EXPECT_TRUE(v.has_value()) << v.error().to_string();
  return v.value_or(Value());
}

TEST(JsonWriter, PrettyIndentsTwoSpacesPerLevel) {
  EXPECT_EQ(write_pretty(parsed(R"([{"a":1,"b":[]}])")),
            "[\n  {\n    \"a\": 1,\n    \"b\": []\n  }\n]");
  EXPECT_EQ(write_pretty(parsed(R"({"z":{"y":[true,{}]},"a":"s","n":null})")),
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
    EXPECT_EQ(write_pretty(parsed(text)), text);
    EXPECT_EQ(write_compact(parsed(text)), text);
  }
}

TEST(JsonWriter, CompactHasNoWhiteSpace) {
  EXPECT_EQ(write_compact(parsed(" { \"b\" : [ 1 , { } ] , \"a\" : \" x \" } ")),
            R"({"a":" x ","b":[1,{}]})");
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlBytes) {
  const Value text("\"\\\b\f\n\r\t\x01\x1f\x7f/\xC3\xA9"s + "\0"s);
  const std::string expected = R"("\"\\\b\f\n\r\t\u0001\u001f)"s + "\x7f/\xC3\xA9" + R"(\u0000")";
  EXPECT_EQ(write_compact(text), expected);
  EXPECT_EQ(write_pretty(text), expected);
  EXPECT_EQ(parsed(expected), text);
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

}  // namespace
}  // namespace ostrel::json
