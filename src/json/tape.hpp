#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "util/huge_pages.hpp"

namespace ostrel::json {

/// A growing sequence of 32-bit words kept in blocks that never move: growing never copies what
/// is already stored, so a large index costs its size and no more, even while it grows. The
/// first block is small, for the many small documents; each further block is twice the size of
/// the one before, and those of a huge page or more are backed by huge pages.
class Tape {
 public:
  std::size_t size() const noexcept {
    if (blocks_.empty()) return 0;
    return block_start(blocks_.size() - 1) + static_cast<std::size_t>(next_ - last_block());
  }

  /// Word `i`, which must be one of the size() words; checked in builds with assertions.
  std::uint32_t operator[](std::size_t i) const noexcept {
    assert(i < size() && "a word past the end of the index");
    return *locate(i);
  }
  std::uint32_t& operator[](std::size_t i) noexcept {
    assert(i < size() && "a word past the end of the index");
    return *locate(i);
  }

  /// Appends one word. Throws std::bad_alloc when a new block cannot be had.
  void push_back(std::uint32_t word) {
    if (next_ == end_) add_block();
    *next_++ = word;
  }

 private:
  static constexpr unsigned first_bits = 10;
  static constexpr std::size_t first_words = std::size_t{1} << first_bits;

  // Block b holds first_words << b words, from word first_words * (2^b - 1) on.
  static std::size_t block_start(std::size_t b) noexcept {
    return first_words * ((std::size_t{1} << b) - 1);
  }

  std::uint32_t* locate(std::size_t i) const noexcept {
    const std::size_t shifted = i + first_words;
    const auto b = static_cast<std::size_t>(std::bit_width(shifted >> first_bits)) - 1;
    return blocks_[b].get() + (shifted - (first_words << b));
  }

  struct Release {
    std::size_t alignment;
    void operator()(std::uint32_t* block) const noexcept {
      (::operator delete)(block, std::align_val_t{alignment});
    }
  };
  using Block = std::unique_ptr<std::uint32_t[], Release>;

  std::uint32_t* last_block() const noexcept { return blocks_.back().get(); }

  void add_block() {
    const std::size_t words = first_words << blocks_.size();
    const std::size_t bytes = words * sizeof(std::uint32_t);
    const std::size_t alignment = std::min(bytes, huge_page_size);
    blocks_.reserve(blocks_.size() + 1);
    Block block(static_cast<std::uint32_t*>((::operator new)(bytes, std::align_val_t{alignment})),
                Release{alignment});
    if (bytes >= huge_page_size) advise_huge_pages(block.get(), bytes);
    blocks_.push_back(std::move(block));
    next_ = last_block();
    end_ = next_ + words;
  }

  std::vector<Block> blocks_;
  std::uint32_t* next_ = nullptr;
  std::uint32_t* end_ = nullptr;
};

}  // namespace ostrel::json
