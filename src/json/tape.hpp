#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "util/huge_pages.hpp"

namespace ostrel::json {

/// A growing sequence of 32-bit words kept in blocks of one huge page each. Growing never moves
/// or copies what is already stored, so a large index costs its size and no more, even while it
/// grows; blocks after the first are backed by huge pages.
class Tape {
 public:
  std::size_t size() const noexcept {
    if (blocks_.empty()) return 0;
    return (blocks_.size() - 1) * block_words + static_cast<std::size_t>(next_ - last_block());
  }

  std::uint32_t operator[](std::size_t i) const noexcept {
    return blocks_[i >> block_bits][i & block_mask];
  }
  std::uint32_t& operator[](std::size_t i) noexcept {
    return blocks_[i >> block_bits][i & block_mask];
  }

  /// Appends one word. Throws std::bad_alloc when a new block cannot be had.
  void push_back(std::uint32_t word) {
    if (next_ == end_) add_block();
    *next_++ = word;
  }

 private:
  static constexpr unsigned block_bits = 19;
  static constexpr std::size_t block_words = std::size_t{1} << block_bits;
  static constexpr std::size_t block_mask = block_words - 1;
  static_assert(block_words * sizeof(std::uint32_t) == huge_page_size);

  struct Release {
    void operator()(std::uint32_t* block) const noexcept {
      ::operator delete (block, std::align_val_t{huge_page_size});
    }
  };
  using Block = std::unique_ptr<std::uint32_t[], Release>;

  std::uint32_t* last_block() const noexcept { return blocks_.back().get(); }

  void add_block() {
    blocks_.reserve(blocks_.size() + 1);
    Block block(static_cast<std::uint32_t*>(
        ::operator new (huge_page_size, std::align_val_t{huge_page_size})));
    // A small document stays within the first block and touches only a page or two of it.
    if (!blocks_.empty()) advise_huge_pages(block.get(), huge_page_size);
    blocks_.push_back(std::move(block));
    next_ = last_block();
    end_ = next_ + block_words;
  }

  std::vector<Block> blocks_;
  std::uint32_t* next_ = nullptr;
  std::uint32_t* end_ = nullptr;
};

}  // namespace ostrel::json
