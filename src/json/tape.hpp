#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ostrel::json {

/// A growing sequence of 32-bit words kept in fixed-size blocks. Growing never moves or copies
/// what is already stored, so a large index costs its size and no more, even while it grows.
class Tape {
 public:
  std::size_t size() const noexcept { return size_; }

  std::uint32_t operator[](std::size_t i) const noexcept {
    return blocks_[i >> kBlockBits][i & kBlockMask];
  }
  std::uint32_t& operator[](std::size_t i) noexcept {
    return blocks_[i >> kBlockBits][i & kBlockMask];
  }

  /// Appends one word. Throws std::bad_alloc when a new block cannot be had.
  void push_back(std::uint32_t word) {
    if ((size_ & kBlockMask) == 0 && (size_ >> kBlockBits) == blocks_.size()) {
      blocks_.push_back(std::make_unique_for_overwrite<std::uint32_t[]>(kBlockSize));
    }
    (*this)[size_++] = word;
  }

 private:
  static constexpr unsigned kBlockBits = 14;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;
  static constexpr std::size_t kBlockMask = kBlockSize - 1;

  std::vector<std::unique_ptr<std::uint32_t[]>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace ostrel::json
