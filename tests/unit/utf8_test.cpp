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
  const std::string R = "\xEF\xBF\xBD";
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

}  // namespace
}  // namespace ostrel::utf8
