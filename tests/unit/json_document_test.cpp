/*
 * Parses short JSON texts and checks what comes back through the index: members and elements found
 * by Node, the text written again, and the pieces that can be copied as they stand. Most tests
 * call read(), keep the Document in a variable while Nodes look into it, and compare compact text.
 * The writer puts members in byte order of their keys, so the expected texts are sorted whatever
 * the source's order. The last test does without the parser and fills the index by hand, to show
 * that index_fault() notices each kind of damage.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/document.hpp"
#include "json/reader.hpp"
#include "json/validate.hpp"
#include "json/writer.hpp"
#include "json_test_support.hpp"

// How a document is indexed: a member's value of a single word is found in the text after its
// key, a string with escapes keeps a decoded copy, and containers are stepped over whole. These
// cases mix all of them, with white space wherever the grammar allows it.

namespace ostrel::json {
namespace {

// A text that does not parse fails the test but still yields a document, `null`, so the caller can
// go on. error() is read only when the expectation fails, since the message is not built
// otherwise.
Document read(std::string_view text) {
  auto doc = parse(text);
  EXPECT_TRUE(doc.has_value()) << doc.error().to_string();
  return doc ? std::move(*doc) : std::move(*parse("null"));
}

// "absent" without quotes is not JSON, so it cannot be mistaken for a value that was written.
std::string compact(std::optional<Node> node) { return node ? write_compact(*node) : "absent"; }

constexpr std::string_view kMixed =
    " { \"s\" : \"x y\" ,\n\t\"e\"\r\n:\"a\\nb\\u00e9\", \"n\":-1.5e3,\"t\" :true, \"f\": false ,"
    "\"z\":null, \"a\" : [ 1 , \"\\\"\" , { \"k\" : \"v\" } , [ ] , \"plain\" ] ,"
    "\"o\":{\"x\":{},\"y\":[[]]},\"i\":18446744073709551615, \"\\u0071\": \"q\" } ";

TEST(JsonDocument, FindsMembersOfEveryKind) {
  const Document doc = read(kMixed);
  const Node root(doc);
  struct Case {
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"s", R"("x y")"},
      {"e", "\"a\\nb\xC3\xA9\""},
      {"n", "-1500.0"},
      {"t", "true"},
      {"f", "false"},
      {"z", "null"},
      {"a", R"([1,"\"",{"k":"v"},[],"plain"])"},
      {"o", R"({"x":{},"y":[[]]})"},
      {"i", "18446744073709551615"},
      {"q", R"("q")"},
      {"missing", "absent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(compact(root.find(c.key)), c.value);
  }
  EXPECT_EQ(get_string(root, "e"), "a\nb\xC3\xA9");
  EXPECT_EQ(write_compact(root),
            R"({"a":[1,"\"",{"k":"v"},[],"plain"],"e":"a\nb)"
            "\xC3\xA9"
            R"(","f":false,"i":18446744073709551615,"n":-1500.0,"o":{"x":{},"y":[[]]},)"
            R"("q":"q","s":"x y","t":true,"z":null})");
}

// Each element is a trap for finding the next one: brackets inside brackets, and a string whose
// closing quote follows an escaped backslash. -0 comes back as -0.0, which keeps its sign.
TEST(JsonDocument, StepsOverEachArrayElement) {
  const Document doc = read(R"([ "\t" , {"a":[1,{"b":"\\"}]} , [[[]]] , -0 , "" , {} ])");
  const auto items = Node(doc).as_array();
  ASSERT_TRUE(items.has_value());
  EXPECT_EQ(items->size(), 6u);
  std::vector<std::string> written;
  for (const Node item : *items) written.push_back(write_compact(item));
  EXPECT_EQ(written, (std::vector<std::string>{R"("\t")", R"({"a":[1,{"b":"\\"}]})", "[[[]]]",
                                               "-0.0", R"("")", "{}"}));
  const Document empty = read(" [ ] ");
  EXPECT_TRUE(Node(empty).as_array()->empty());
  EXPECT_EQ(Node(empty).as_array()->size(), 0u);
}

// The last of a repeated key wins, also when escapes make two spellings the same key, at any
// depth and whether the values are containers or single words.
TEST(JsonDocument, LastRepeatedMemberWinsAfterUnescaping) {
  struct Case {
    const char* text;
    const char* compact;
  };
  const Case cases[] = {
      {R"({"ab":1,"a\u0062":2})", R"({"ab":2})"},
      {R"({"a\u0062":[1],"ab":{"x":1},"b":0})", R"({"ab":{"x":1},"b":0})"},
      {R"({"k":"\n","k":"plain"})", R"({"k":"plain"})"},
      {R"({"k":"plain","k":"\n"})", R"({"k":"\n"})"},
      {R"([{"b":1,"a":2,"b":3},{"x":{"y":1,"y":{"z":1,"z":2}}}])",
       R"([{"a":2,"b":3},{"x":{"y":{"z":2}}}])"},
      {R"({"\u00e9":1,"\u00C9":2,"z":3,"\u0000":4})",
       "{\"\\u0000\":4,\"z\":3,\"\xC3\x89\":2,"
       "\"\xC3\xA9\":1}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Document doc = read(c.text);
    EXPECT_EQ(write_compact(doc), c.compact);
  }
  const Document repeated = read(R"({"ab":1,"x":true,"a\u0062":2})");
  EXPECT_EQ(compact(Node(repeated).find("ab")), "2");
}

// No verbatim text does not mean that the written text would differ: "[]" is written as "[]" and
// has none either. Integers have one within 64 bits, from -2^63 to 2^64 - 1; one more than that
// has none.
TEST(JsonDocument, VerbatimOnlyWhereWritingGivesTheSameText) {
  struct Case {
    const char* text;
    const char* verbatim;  // null: none
  };
  const Case cases[] = {
      {R"("a b é")", R"("a b é")"},
      {"\"a\\/b\"", nullptr},
      {"0", "0"},
      {"-12", "-12"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", nullptr},
      {"-0", nullptr},
      {"1.0", nullptr},
      {"1e2", nullptr},
      {"true", "true"},
      {"false", "false"},
      {"null", "null"},
      {"[]", nullptr},
      {"{}", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Document doc = read(c.text);
    const auto verbatim = json::verbatim(Node(doc));
    if (c.verbatim == nullptr) {
      EXPECT_EQ(verbatim, std::nullopt);
    } else {
      EXPECT_EQ(verbatim, c.verbatim);
      EXPECT_EQ(write_compact(doc), c.verbatim);
    }
  }
}

TEST(JsonDocument, NodesStayValidWhenTheDocumentMoves) {
  auto parsed = parse(R"({"short":"v"})");  // small enough for a string's inline buffer
  ASSERT_TRUE(parsed.has_value());
  // Taken before the move on purpose. A short std::string holds its bytes inside the object, so
  // moving it puts them at another address, and a Node that pointed into such a string would be
  // left behind.
  const Node root(*parsed);
  const auto value = get_string(root, "short");
  const Document moved = std::move(*parsed);
  EXPECT_EQ(get_string(root, "short"), "v");
  EXPECT_EQ(value, "v");
  EXPECT_EQ(write_compact(moved), R"({"short":"v"})");
}

// The index check finds a sound index sound, and each kind of fault where it is.
TEST(JsonDocumentIndex, CheckFindsWhereTheIndexPartsFromTheText) {
  struct Case {
    std::string text;
    // A container takes two words, its offset in the text and the number of words inside it. In
    // "[1, 2]" that is 0 and 2, then 1 and 4 for the elements. A member has a word for its key,
    // and a single-word value adds none: {"a": 1} would be 0, 1, 1.
    std::vector<std::uint32_t> words;
    std::string strings;  // the unescaped forms
    const char* fault;    // empty: sound
  };
  // An unescaped form is its length in four bytes, least significant first, then its bytes. In the
  // text a backslash stands in place of the opening quote, and the word after the string's offset
  // says where in `strings` the form begins.
  const std::string a_nl_b = std::string("\x03\0\0\0", 4) + "a\nb";
  const Case cases[] = {
      {"[1, 2]", {0, 2, 1, 4}, "", ""},
      {R"({"a": 1, "b": [true]})", {0, 5, 1, 9, 14, 1, 15}, "", ""},
      {"[\\a\\nb\"]", {0, 2, 1, 0}, a_nl_b, ""},
      {"[1, 2]", {0, 2, 1, 3}, "", "a word that points elsewhere"},
      {"[1, 2]", {0, 3, 1, 4}, "", "a container's count"},
      {"[1, 2]", {0, 2, 1}, "", "a value without its word"},
      {"[1, 2]", {0, 2, 1, 4, 4}, "", "words after the last value"},
      {R"({"a": 1})", {0, 2, 1, 6}, "", "a container's count"},
      {"[1e999]", {0, 1, 1}, "", "a number out of range"},
      {"[\\a\\nb\"]", {0, 2, 1, 0}, "", "an unescaped form out of place"},
      {"[\\a\\nb\"]", {0, 2, 1, 0}, a_nl_b + "x", "unescaped forms after the last one"},
      {R"(["a\nb"])", {0, 1, 1}, "", "a string marked for escapes it does not have"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    detail::DocumentData data{std::string(c.text)};
    for (const std::uint32_t word : c.words) data.tape.push_back(word);
    data.strings = c.strings;
    const std::string fault = index_fault(data);
    // An empty fault is compared whole, because any message starts with the empty string. The
    // others are compared by their beginning only, as the message may go on to say where the fault
    // is.
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_TRUE(fault.starts_with(c.fault)) << fault;
    }
  }
}

}  // namespace
}  // namespace ostrel::json
