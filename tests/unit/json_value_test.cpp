/*
 * Checks how JSON values behave when built in code or parsed from text: which kind a number takes,
 * which typed accessors answer for it, when two documents are equal, and what a lookup by key
 * returns. The tests on parsed text assert that parse succeeded before they question the result.
 * Integers are checked by both routes, as built Values and as parsed text. The comparison of
 * documents with == comes from the test support header, so those rows exercise that helper
 * together with the reader.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "json_test_support.hpp"

namespace ostrel::json {
namespace {

TEST(JsonValue, BuildsRequestBodiesFromLiterals) {
  Value body(Object{{"name", "x"},
                    {"none", nullptr},
                    {"count", 5},
                    {"list", Array{1, -2, 2.5, true, std::string("s")}},
                    {"nested", Object{{"k", std::string_view("v")}}}});
  // Members come out in key order, not in the order given above. A string literal converts to bool
  // more readily than to a string class, so "name":"x" also shows that the literal did not turn
  // into true.
  EXPECT_EQ(write_compact(body),
            R"({"count":5,"list":[1,-2,2.5,true,"s"],"name":"x","nested":{"k":"v"},"none":null})");
}

TEST(JsonValue, IntegersKeepTheirKindAndRange) {
  // The kind follows the sign of the number, not the C++ type: both arguments are int, yet 5 is
  // held as unsigned and -5 as signed.
  EXPECT_EQ(Value(5).kind(), Kind::unsigned_integer);
  EXPECT_EQ(Value(-5).kind(), Kind::signed_integer);

  Value max_unsigned(std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(max_unsigned.as_uint64(), std::numeric_limits<std::uint64_t>::max());
  // The largest uint64 does not fit in an int64, so the accessor gives nothing rather than a
  // wrapped -1.
  EXPECT_EQ(max_unsigned.as_int64(), std::nullopt);

  Value min_signed(std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(min_signed.as_int64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(min_signed.as_uint64(), std::nullopt);

  EXPECT_EQ(Value(7).as_int64(), 7);
  // Integers widen to double, but nothing converts the other way: 7.5 is not cut to 7, and the
  // string "7" is not read as a number.
  EXPECT_EQ(Value(7).as_double(), 7.0);
  EXPECT_EQ(Value(7.5).as_int64(), std::nullopt);
  EXPECT_EQ(Value("7").as_double(), std::nullopt);
}

// The same integers read from a text keep the same kinds and ranges.
TEST(JsonDocumentNumbers, IntegersKeepTheirKindAndRange) {
  struct Case {
    const char* text;
    Kind kind;
    std::optional<std::uint64_t> uint64;
    std::optional<std::int64_t> int64;
    std::optional<double> floating;
  };
  const Case cases[] = {
      {"5", Kind::unsigned_integer, 5, 5, 5.0},
      {"-5", Kind::signed_integer, std::nullopt, -5, -5.0},
      {"18446744073709551615", Kind::unsigned_integer, std::numeric_limits<std::uint64_t>::max(),
       std::nullopt, 18446744073709551615.0},
      {"-9223372036854775808", Kind::signed_integer, std::nullopt,
       std::numeric_limits<std::int64_t>::min(), -9223372036854775808.0},
      {"7.5", Kind::floating, std::nullopt, std::nullopt, 7.5},
      {"-0", Kind::floating, std::nullopt, std::nullopt, -0.0},
      {"\"7\"", Kind::string, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto doc = parse(c.text);
    ASSERT_TRUE(doc.has_value());
    const Node node(*doc);
    EXPECT_EQ(node.kind(), c.kind);
    EXPECT_EQ(node.as_uint64(), c.uint64);
    EXPECT_EQ(node.as_int64(), c.int64);
    // Compared as doubles, so -0.0 would also match 0.0: the "-0" row proves the kind, not the
    // sign. The largest uint64 has no exact double, and its row expects the nearest one, 2^64.
    EXPECT_EQ(node.as_double(), c.floating);
  }
}

TEST(JsonDocument, EqualityComparesKindAndContent) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // The last of a repeated key counts, so {"a":1,"a":2} equals {"a":2} but not {"a":1}. Escapes
  // are compared decoded, and 1e2 and 100.0 are the same double, while 1 and 1.0 differ in kind.
  const Case cases[] = {
      {R"({"b":[1,"x"],"a":null})", R"({"a":null,"b":[1,"x"]})", true},
      {R"({"a":1,"a":2})", R"({"a":2})", true},
      {R"({"a\u0062":1})", R"({"ab":1})", true},
      {R"(["\n"])", "[\"\\u000a\"]", true},
      {"-0.0", "0.0", true},
      {"1e2", "100.0", true},
      {"1", "1.0", false},
      {R"("1")", "1", false},
      {"[1,2]", "[2,1]", false},
      {"[1]", "[1,1]", false},
      {R"({"a":1})", R"({"a":1,"b":1})", false},
      {R"({"a":1,"a":2})", R"({"a":1})", false},
      {"true", "false", false},
      {"null", "false", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    const auto a = parse(c.a);
    const auto b = parse(c.b);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(*a == *b, c.equal);
    // Asked both ways round, because a comparison that walked only one side's members would find
    // {"a":1} equal to {"a":1,"b":1} in one direction.
    EXPECT_EQ(*b == *a, c.equal);
  }
}

// Each member has a different kind; every lookup helper must find only the member of its kind.
TEST(JsonDocument, LookupHelpersTreatOtherKindsAsAbsent) {
  const auto parsed = parse(R"({"s":"x","a":[],"o":{},"b":true,"u":1,"i":-1,"d":1.5,"z":null})");
  ASSERT_TRUE(parsed.has_value());
  const Node doc(*parsed);
  // Which helpers find the member: none unless said.
  struct Case {
    const char* key;
    bool string = false, array = false, object = false, boolean = false, uint64 = false,
         int64 = false;
  };
  // 1 fits both integer types, so "u" answers to both, while -1 answers to int64 alone. "d" and
  // "z" are present but match none of the helpers asked here.
  const Case cases[] = {
      {.key = "s", .string = true},
      {.key = "a", .array = true},
      {.key = "o", .object = true},
      {.key = "b", .boolean = true},
      {.key = "u", .uint64 = true, .int64 = true},
      {.key = "i", .int64 = true},
      {.key = "d"},
      {.key = "z"},
      {.key = "missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(get_string(doc, c.key).has_value(), c.string);
    EXPECT_EQ(get_array(doc, c.key).has_value(), c.array);
    EXPECT_EQ(get_object(doc, c.key).has_value(), c.object);
    const auto member = doc.find(c.key);
    // This tests whether the accessor returned something, not the boolean itself: a member holding
    // false would count as found too. The check of member first keeps the "missing" row from
    // dereferencing an empty optional.
    EXPECT_EQ(member && member->as_bool(), c.boolean);
    EXPECT_EQ(member && member->as_uint64(), c.uint64);
    EXPECT_EQ(member && member->as_int64(), c.int64);
  }
  EXPECT_EQ(*get_string(doc, "s"), "x");
  EXPECT_EQ(doc.find("i")->as_int64(), -1);
  // A member whose value is null is still found, unlike a missing key.
  ASSERT_TRUE(doc.find("z").has_value());
  EXPECT_TRUE(doc.find("z")->is_null());
}

TEST(JsonDocument, LookupOnNonObjectFindsNothing) {
  // The last text holds both the string "s" and an object with the key s, so a lookup that
  // searched an array's elements would be caught.
  for (const char* text : {"[1]", "\"s\"", "null", "3", R"(["s",{"s":"x"}])"}) {
    SCOPED_TRACE(text);
    const auto doc = parse(text);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(Node(*doc).find("s"), std::nullopt);
    EXPECT_EQ(get_string(*doc, "s"), std::nullopt);
  }
}

}  // namespace
}  // namespace ostrel::json
