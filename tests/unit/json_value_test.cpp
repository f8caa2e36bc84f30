#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace ostrel::json {
namespace {

TEST(JsonValue, BuildsRequestBodiesFromLiterals) {
  Value body(Object{{"name", "x"},
                    {"none", nullptr},
                    {"count", 5},
                    {"list", Array{1, -2, 2.5, true, std::string("s")}},
                    {"nested", Object{{"k", std::string_view("v")}}}});
  EXPECT_EQ(write_compact(body),
            R"({"count":5,"list":[1,-2,2.5,true,"s"],"name":"x","nested":{"k":"v"},"none":null})");
}

TEST(JsonValue, IntegersKeepTheirKindAndRange) {
  EXPECT_EQ(Value(5).kind(), Value::Kind::unsigned_integer);
  EXPECT_EQ(Value(-5).kind(), Value::Kind::signed_integer);
  EXPECT_EQ(Value(5), *parse("5"));
  EXPECT_EQ(Value(-5), *parse("-5"));

  Value max_unsigned(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(max_unsigned.as_uint64(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(max_unsigned.as_int64(), std::nullopt);

  Value min_signed(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(min_signed.as_int64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(min_signed.as_uint64(), std::nullopt);

  EXPECT_EQ(Value(7).as_int64(), 7);
  EXPECT_EQ(Value(7).as_double(), 7.0);
  EXPECT_EQ(Value(7.5).as_int64(), std::nullopt);
  EXPECT_EQ(Value("7").as_double(), std::nullopt);
}

TEST(JsonValue, EqualityComparesKindAndContent) {
  EXPECT_EQ(*parse(R"({"b":[1,"x"],"a":null})"), *parse(R"({"a":null,"b":[1,"x"]})"));
  EXPECT_NE(Value(1), Value(1.0));
  EXPECT_NE(Value("1"), Value(1));
  EXPECT_NE(*parse("[1,2]"), *parse("[2,1]"));
  EXPECT_NE(*parse(R"({"a":1})"), *parse(R"({"a":1,"b":1})"));
}

// Each member has a different kind; every lookup helper must find only the member of its kind.
TEST(JsonValue, LookupHelpersTreatOtherKindsAsAbsent) {
  const Value doc = *parse(R"({"s":"x","a":[],"o":{},"b":true,"u":1,"i":-1,"d":1.5,"z":null})");
  struct Case {
    const char* key;
    bool string, array, object, boolean, uint64, int64;
  };
  const Case cases[] = {
      {"s", true, false, false, false, false, false},
      {"a", false, true, false, false, false, false},
      {"o", false, false, true, false, false, false},
      {"b", false, false, false, true, false, false},
      {"u", false, false, false, false, true, true},
      {"i", false, false, false, false, false, true},
      {"d", false, false, false, false, false, false},
      {"z", false, false, false, false, false, false},
      {"missing", false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(get_string(doc, c.key) != nullptr, c.string);
    EXPECT_EQ(get_array(doc, c.key) != nullptr, c.array);
    EXPECT_EQ(get_object(doc, c.key) != nullptr, c.object);
    EXPECT_EQ(get_bool(doc, c.key).has_value(), c.boolean);
    EXPECT_EQ(get_uint64(doc, c.key).has_value(), c.uint64);
    EXPECT_EQ(get_int64(doc, c.key).has_value(), c.int64);
  }
  EXPECT_EQ(*get_string(doc, "s"), "x");
  EXPECT_EQ(get_int64(doc, "i"), -1);
  EXPECT_NE(doc.find("z"), nullptr);
  EXPECT_TRUE(doc.find("z")->is_null());
}

TEST(JsonValue, LookupOnNonObjectFindsNothing) {
  for (const char* text : {"[1]", "\"s\"", "null", "3"}) {
    SCOPED_TRACE(text);
    const Value v = *parse(text);
    EXPECT_EQ(v.find("s"), nullptr);
    EXPECT_EQ(get_string(v, "s"), nullptr);
  }
}

}  // namespace
}  // namespace ostrel::json
