/*
 * Runs the UTF-8 helpers over tables of byte strings, well-formed and ill-formed, and compares the
 * results. The tests look at one rule from three sides: the verdict and repaired text of a whole
 * string, a single decoding step with its length, and the string as code points. An ill-formed
 * part is the longest start of a possible sequence, or else one byte, and counts as one unit
 * throughout.
 */
#include <gtest/gtest.h>

#include "util/utf8.hpp"

namespace ostrel::utf8 {
namespace {

struct Case {
  std::string bytes;
  bool valid;
  std::string lossy;
};

TEST(Utf8, ValidatesAndReplacesMaximalIllFormedSubparts) {
  // U+FFFD in UTF-8, once for each ill-formed part. ED A0 80 gives three: A0 may not follow ED, so
  // ED stands alone, and so does each continuation byte after it.
  const std::string R = "\xEF\xBF\xBD";
  // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
  // and b is one.
  const Case cases[] = {
      {"", true, ""},
      {"plain ascii", true, "plain ascii"},
      {"\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80", true, "\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       false, "a" + R + "b"},
      {"\xC0\xAF", false, R + R},                  // overlong
      {"\xED\xA0\x80", false, R + R + R},          // surrogate
      {"\xF4\x90\x80\x80", false, R + R + R + R},  // past U+10FFFF
      {"\xE2\x86", false, R},                      // truncated: one replacement
      {"\xE2\x86x", false, R + "x"},
      {"\xF0\x9F\x98", false, R},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_valid(c.bytes), c.valid) << c.bytes;
    EXPECT_EQ(to_lossy(c.bytes), c.lossy) << c.bytes;
  }
}

struct DecodeCase {
  std::string bytes;
  char32_t code_point;
  // For ill-formed input, the number of bytes that make up the one bad part.
  std::size_t length;
  bool valid;
};

TEST(Utf8, DecodesOneSequenceOrMeasuresTheIllFormedPart) {
  const DecodeCase cases[] = {
      {"A", U'A', 1, true},
      {"\x7F", 0x7F, 1, true},
      {"\xC2\x80", 0x80, 2, true},
      {"\xDF\xBF", 0x7FF, 2, true},
      {"\xE0\xA0\x80", 0x800, 3, true},
      {"\xED\x9F\xBF", 0xD7FF, 3, true},
      {"\xEF\xBF\xBF", 0xFFFF, 3, true},
      {"\xF0\x90\x80\x80", 0x10000, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      {"\x80", 0, 1, false},      // a continuation byte alone
      {"\xC0\x80", 0, 1, false},  // overlong lead bytes are never valid
      {"\xC1\xBF", 0, 1, false},
      {"\xE0\x9F\x80", 0, 1, false},      // overlong three-byte form
      {"\xED\xA0\x80", 0, 1, false},      // surrogate
      {"\xF0\x8F\x80\x80", 0, 1, false},  // overlong four-byte form
      {"\xF4\x90\x80\x80", 0, 1, false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", 0, 1, false},  // F5 to FF never lead
      {"\xF7\xBF\xBF\xBF", 0, 1, false},
      {"\xFF", 0, 1, false},
      {"\xE2\x86", 0, 2, false},  // cut off: the whole start is one ill-formed part
      {"\xE2\x86x", 0, 2, false},
      {"\xF0\x9F\x98", 0, 3, false},
      {"\xF0\x9F\x98x", 0, 3, false},
  };
  for (const DecodeCase& c : cases) {
    const Decoded d = decode(c.bytes, 0);
    EXPECT_EQ(d.valid, c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(d.length, c.length) << testing::PrintToString(c.bytes);
    // The 0 in the ill-formed rows only fills the field and is not compared.
    if (c.valid) {
      EXPECT_EQ(d.code_point, c.code_point) << testing::PrintToString(c.bytes);
    }
  }
  // Decoding starts where it is told to.
  const Decoded d = decode("ab\xC3\xA9", 2);
  EXPECT_TRUE(d.valid);
  // C3 A9 decodes as (0x03 << 6) + 0x29 = 0xE9.
  EXPECT_EQ(d.code_point, U'\u00E9');
}

TEST(Utf8, CodePointsReadEachIllFormedPartAsOneReplacement) {
  const struct {
    std::string bytes;
    std::u32string code_points;
  } cases[] = {
      {"", U""},
      {"a\xC3\xA9\xE2\x86\x92\xF0\x9F\x98\x80", U"a\u00E9\u2192\U0001F600"},
      {"a\xFF"
       "b",
       U"a\uFFFDb"},
      {"\xE2\x86x", U"\uFFFDx"},
      {"\xC0\xAF", U"\uFFFD\uFFFD"},
      {"\xF5\x80", U"\uFFFD\uFFFD"},
  };
  // F5 80 gives two replacements because F5 can't start a sequence, while E2 86 gives one because
  // 86 may follow E2.
  for (const auto& c : cases) {
    EXPECT_EQ(code_points(c.bytes), c.code_points) << testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace ostrel::utf8
