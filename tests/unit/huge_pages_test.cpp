#include "util/huge_pages.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}

// Growing moves the content over while the old buffer's pages are given back; every byte must
// arrive, whatever the size is next to the page and huge page boundaries.
TEST(ReserveWithHugePages, KeepsTheContentWhileGrowing) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095},
                                 huge_page_size - 1, huge_page_size, 3 * huge_page_size + 4097}) {
    SCOPED_TRACE(size);
    const std::string expected = pattern(size);
    std::string text = expected;
    const std::size_t capacity = text.capacity();
    reserve_with_huge_pages(text, capacity + 1);
    EXPECT_GE(text.capacity(), 2 * capacity);
    EXPECT_EQ(text, expected);
    text += "tail";
    EXPECT_EQ(text, expected + "tail");
  }
}

TEST(ReserveWithHugePages, LeavesABufferWithRoomAlone) {
  std::string text = pattern(100);
  text.reserve(1000);
  const char* before = text.data();
  reserve_with_huge_pages(text, 1000);
  EXPECT_EQ(text.data(), before);
  EXPECT_EQ(text, pattern(100));
}

}  // namespace
}  // namespace ostrel
