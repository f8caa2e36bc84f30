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

}  // namespace
}  // namespace ostrel
