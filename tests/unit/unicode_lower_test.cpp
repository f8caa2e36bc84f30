#include <gtest/gtest.h>

#include <string>

#include "util/unicode_lower.hpp"

namespace ostrel {
namespace {

struct Case {
  const char* what;
  std::string in;
  std::string out;
};

TEST(UnicodeLower, MapsEveryCodePointToItsFullLowerCase) {
  const Case cases[] = {
      {"empty", "", ""},
      {"ASCII letters only", "Board.KiCad_PCB @[`{ 09", "board.kicad_pcb @[`{ 09"},
      {"Kelvin sign to ASCII k", "\u212A", "k"},
      {"Kelvin sign inside a word", "BOARD.\u212Aicad_pcb", "board.kicad_pcb"},
      {"capital I with dot above keeps the dot as U+0307", "\u0130", "i\u0307"},
      {"expansion in the middle of text", "A\u0130B", "ai\u0307b"},
      {"Latin-1", "\u00C0\u00DE\u00D7\u00DF", "\u00E0\u00FE\u00D7\u00DF"},
      {"alternating block, both ends", "\u0100\u012E\u0101", "\u0101\u012F\u0101"},
      {"the gap in the alternating block stays", "\u0131", "\u0131"},
      {"Greek", "\u0391\u0392\u0393 \u03A9", "\u03B1\u03B2\u03B3 \u03C9"},
      {"capital sigma is always the medial form", "\u039F\u0394\u039F\u03A3",
       "\u03BF\u03B4\u03BF\u03C3"},
      {"capital sharp s", "\u1E9E", "\u00DF"},
      {"Cyrillic", "\u0416\u0401", "\u0436\u0451"},
      {"four-byte code points (Deseret, Adlam)", "\U00010400\U0001E900", "\U00010428\U0001E922"},
      {"lower case and caseless text unchanged", "\u00E9\u4E2D\U0001F600",
       "\u00E9\u4E2D\U0001F600"},
      {"title-case digraph to lower", "\u01C5", "\u01C6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_lower_full(c.in), c.out) << c.what;
  }
}

TEST(UnicodeLower, CopiesIllFormedBytesAndLowersTheRest) {
  const Case cases[] = {
      {"lone high byte",
       "A\xFF"
       "B",
       "a\xFF"
       "b"},
      {"truncated sequence at the end", "X\xE2\x84", "x\xE2\x84"},
      {"truncated sequence before ASCII", "\xE2\x84Q", "\xE2\x84q"},
      {"encoded surrogate", "\xED\xA0\x80Z", "\xED\xA0\x80z"},
      {"overlong slash", "\xC0\xAF", "\xC0\xAF"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"stray continuation byte before a Kelvin sign", "\x80\u212A", "\x80k"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_lower_full(c.in), c.out) << c.what;
  }
}

}  // namespace
}  // namespace ostrel
