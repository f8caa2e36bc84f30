#include "util/text.hpp"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(AsciiIequals, FoldsOnlyAsciiLetters) {
  const struct {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Content-Type", "content-type", true},
      {"LOCATION", "location", true},
      {"", "", true},
      {"Location", "Locations", false},
      // Bytes one bit apart that are not letters stay different.
      {"@", "`", false},
      {"[", "{", false},
      {"\r", "-", false},
      {"\xC4", "\xE4", false},  // Ä and ä in Latin-1: not ASCII letters
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " ~ " << c.b;
    EXPECT_EQ(ascii_iequals(c.b, c.a), c.equal) << c.b << " ~ " << c.a;
  }
}

TEST(TrimWhitespace, DropsUnicodeWhiteSpaceAtBothEndsOnly) {
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"", ""},
      {" \t\r\n", ""},
      {"  token\n", "token"},
      {"a b", "a b"},
      {"\xC2\xA0token\xE3\x80\x80", "token"},  // NBSP and the ideographic space
      {"\xE2\x80\xA8x\xE2\x80\x89", "x"},      // line separator, thin space
      {"\xC2\x85x\x0B", "x"},                  // NEL, vertical tab
      {" \xC3\xA9 ", "\xC3\xA9"},              // other code points stay
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},      // zero width space is not white space
      // Bytes that are not valid UTF-8 are kept, also where they would decode to white space.
      {" \xFF ", "\xFF"},
      {"\xE0\x80\xA0x\xE0\x80\x89", "\xE0\x80\xA0x\xE0\x80\x89"},  // overlong space, tab
      {"\xF0\x80\x80\xA0x", "\xF0\x80\x80\xA0x"},
      {"x\x80\xA0", "x\x80\xA0"},  // the tail of NBSP without its lead
      {"x\xC2", "x\xC2"},          // NBSP cut off
      {"x\x80\x80\x80\xA0", "x\x80\x80\x80\xA0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_whitespace(c.in), c.out) << testing::PrintToString(c.in);
  }
}

TEST(IsAscii, IsFalseFromTheFirstByteAbove0x7F) {
  EXPECT_TRUE(is_ascii(""));
  EXPECT_TRUE(is_ascii(std::string_view("a\0\x7F", 3)));
  EXPECT_FALSE(is_ascii("caf\xC3\xA9"));
  EXPECT_FALSE(is_ascii("\x80"));
}

// Shell scripts are full of "@" that is no placeholder: only "@NAME@" in capitals is one.
TEST(FillPlaceholders, ReplacesOnlyNamesInCapitalsBetweenTwoSigns) {
  const std::vector<Placeholder> values = {{"X", "1"}, {"Y_2", "two"}, {"Z", "@X@"}};
  const struct {
    std::string_view text, filled;
  } cases[] = {
      {"a @X@ b", "a 1 b"},
      {"@X@@Y_2@", "1two"},
      {"@Z@", "@X@"},  // a value is not filled again
      {"\"${words[@]}\" \"$@\" @X@", "\"${words[@]}\" \"$@\" 1"},
      {"user@example.com @x@ @@ @ @X", "user@example.com @x@ @@ @ @X"},
      {"@_X@ @1@ @X-@", "@_X@ @1@ @X-@"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const Result<std::string> filled = fill_placeholders(c.text, values);
    ASSERT_TRUE(filled) << c.text;
    EXPECT_EQ(*filled, c.filled) << c.text;
  }
}

TEST(FillPlaceholders, FailsNamingAnUnknownPlaceholder) {
  const Result<std::string> filled = fill_placeholders("a @X@ @NOPE@ @ALSO@", {{"X", "1"}});
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error(), "unknown placeholder @NOPE@");
}

}  // namespace
}  // namespace ostrel
