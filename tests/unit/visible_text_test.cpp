// Text from outside made safe for a terminal, and JSON text with its DEL and C1 characters
// escaped.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/visible_text.hpp"

namespace ostrel {
namespace {

TEST(VisibleText, ControlCharactersBecomeEscapesAndTheRestStays) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain ASCII and\ttabs", "plain ASCII and\ttabs"},
      // A line break from outside cannot start a line of its own ("model\nERROR: forged").
      {"model\nERROR: forged", "model\\nERROR: forged"},
      {"Grüße — 日本語 😀 \u00a0\u00ff", "Grüße — 日本語 😀 \u00a0\u00ff"},
      {"\x1b]0;owned\x07title", "\\x1b]0;owned\\x07title"},
      {"\x1b[2Jcleared", "\\x1b[2Jcleared"},
      {"bad\rOK: fake", "bad\\rOK: fake"},
      {"page\r\nline\r\n", "page\\r\\nline\\r\\n"},
      {"cr at the end\r", "cr at the end\\r"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"\x01\x1f", "\\x01\\x1f"},
      // C1 controls, written as UTF-8 (U+0080, U+009B CSI, U+009F).
      {"a\u0080b\u009b2Jc\u009f", "a\\u0080b\\u009b2Jc\\u009f"},
      // Bytes that are not UTF-8 (a raw 8-bit CSI, a cut-off sequence, an overlong form).
      {"raw\x9b"
       "2J",
       "raw\\x9b2J"},
      {"cut \xe6\x97", "cut \\xe6\\x97"},
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_text(c.text), c.shown) << c.text;
}

TEST(VisibleText, LineFeedsOfTheProgramsOwnLayoutCanBeKept) {
  std::string shown;
  const auto add = [&shown](std::string_view piece) { shown += piece; };
  for_each_visible_piece("one\ntwo\r\n\x1b[2J", add, true);
  EXPECT_EQ(shown, "one\ntwo\\r\n\\x1b[2J");
}

TEST(VisibleText, PiecesNeedNoMemoryAndJoinToTheWhole) {
  const std::string text = "a\x1b[31mb\u009bc";
  std::string joined;
  int pieces = 0;
  for_each_visible_piece(text, [&](std::string_view piece) {
    joined += piece;
    ++pieces;
  });
  EXPECT_EQ(joined, "a\\x1b[31mb\\u009bc");
  EXPECT_EQ(pieces, 5);
}

}  // namespace
}  // namespace ostrel
