#pragma once

#include <cstddef>
#include <expected>
#include <string_view>

// A buffer that bytes are appended to up to a fixed bound, and that never copies what it holds.
namespace ostrel {

/// Bytes appended up to a fixed bound, in one anonymous mapping of their own. On the first
/// append it reserves address space for the whole bound at once (memory is committed only as
/// bytes are written), so filling it costs no copy at all. Where the system refuses that much
/// address space (an address-space limit, strict overcommit), it maps just what the bytes need
/// and grows the mapping in place or moves it (mremap: the pages move, not the bytes), each time
/// to at least twice its size.
class ReservedBuffer {
 public:
  /// Zero bytes that follow the content, for readers that look a little past the end.
  static constexpr std::size_t kPadding = 64;

  /// Why append refused the bytes; the buffer keeps what it held.
  enum class Refusal {
    PastBound,    // the content would pass the bound
    OutOfMemory,  // the system refused the address space the content needs
  };

  /// Holds nothing and takes nothing.
  ReservedBuffer() noexcept = default;
  /// Takes up to `bound` bytes; nothing is mapped until the first append.
  explicit ReservedBuffer(std::size_t bound) noexcept : bound_(bound) {}
  ~ReservedBuffer();
  ReservedBuffer(ReservedBuffer&& other) noexcept;
  ReservedBuffer& operator=(ReservedBuffer&& other) noexcept;
  ReservedBuffer(const ReservedBuffer&) = delete;
  ReservedBuffer& operator=(const ReservedBuffer&) = delete;

  /// Appends all of `bytes`, or nothing.
  std::expected<void, Refusal> append(std::string_view bytes) noexcept;

  /// The content; null while nothing was ever appended, else followed by kPadding zero bytes.
  char* data() noexcept { return data_; }
  const char* data() const noexcept { return data_; }
  std::size_t size() const noexcept { return size_; }
  std::size_t bound() const noexcept { return bound_; }
  std::string_view view() const noexcept { return {data_, size_}; }

  /// Gives back the address space past the content and its padding, for a content that is
  /// complete (appending more still works).
  void shrink_to_fit() noexcept;

  /// Gives the memory back: the buffer holds nothing afterwards (the bound stays).
  void release() noexcept;

 private:
  // Maps or grows the mapping so that it has room for `needed` bytes and the padding.
  bool make_room(std::size_t needed) noexcept;

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;  // bytes mapped at data_, a whole number of pages
  std::size_t bound_ = 0;
};

}  // namespace ostrel
