#include "util/reserved_buffer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel {
namespace {

std::string pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  return text;
}

bool padded_with_zeros(const ReservedBuffer& buffer) {
  for (std::size_t i = 0; i < ReservedBuffer::kPadding; ++i) {
    if (buffer.data()[buffer.size() + i] != '\0') return false;
  }
  return true;
}

// Pieces up to the bound are kept in order, each followed by zeros a reader may look at; the
// piece that would pass the bound is refused whole and what was kept stays.
TEST(ReservedBuffer, KeepsPiecesUpToTheBoundAndRefusesTheRest) {
  const std::string text = pattern(3 * 4096 + 5);
  ReservedBuffer buffer(text.size());
  EXPECT_EQ(buffer.data(), nullptr);
  ASSERT_TRUE(buffer.append(""));
  for (std::size_t at = 0; at < text.size(); at += 1000) {
    ASSERT_TRUE(buffer.append(std::string_view(text).substr(at, 1000)));
    EXPECT_TRUE(padded_with_zeros(buffer));
  }
  EXPECT_EQ(buffer.view(), text);
  const auto refused = buffer.append("x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), ReservedBuffer::Refusal::PastBound);
  EXPECT_EQ(buffer.view(), text);
  ASSERT_TRUE(buffer.append(""));

  ReservedBuffer none;
  EXPECT_EQ(none.append("x").error(), ReservedBuffer::Refusal::PastBound);
}

// A buffer given back down to its content grows again by moving its pages, content intact;
// moving the buffer moves the mapping.
TEST(ReservedBuffer, GrowsAgainAfterShrinkingAndMoves) {
  const std::string first = pattern(10000);
  const std::string more = pattern(std::size_t{20} << 20);
  ReservedBuffer buffer(std::size_t{64} << 20);
  ASSERT_TRUE(buffer.append(first));
  buffer.shrink_to_fit();
  EXPECT_EQ(buffer.view(), first);
  EXPECT_TRUE(padded_with_zeros(buffer));
  // Many growths, each moving the mapping's pages: in pieces as an answer arrives.
  for (std::size_t at = 0; at < more.size(); at += 65536) {
    ASSERT_TRUE(buffer.append(std::string_view(more).substr(at, 65536))) << at;
  }
  EXPECT_EQ(buffer.view(), first + more);
  EXPECT_TRUE(padded_with_zeros(buffer));

  ReservedBuffer moved(std::move(buffer));
  EXPECT_EQ(moved.view(), first + more);
  EXPECT_EQ(buffer.size(), 0u);  // NOLINT(bugprone-use-after-move): a moved-from buffer is empty
  moved.release();
  EXPECT_EQ(moved.data(), nullptr);
  ASSERT_TRUE(moved.append("again"));
  EXPECT_EQ(moved.view(), "again");
}

}  // namespace
}  // namespace ostrel
