#include "util/reserved_buffer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace ostrel {
namespace {

// What the buffer maps first when the whole bound cannot be reserved.
constexpr std::size_t kFirstMapping = std::size_t{1} << 20;

std::size_t page_size() noexcept {
  static const auto size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

std::size_t whole_pages(std::size_t bytes) noexcept {
  const std::size_t page = page_size();
  return (bytes + page - 1) / page * page;
}

char* map_fresh(std::size_t size) noexcept {
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

// Asks for huge pages on first touch: one fault per 2 MiB instead of one per 4 KiB. The whole
// mapping is advised in one piece, so that it stays one mapping that mremap can move.
void advise(char* data, std::size_t mapped) noexcept {
  (void)::madvise(data, mapped, MADV_HUGEPAGE);  // only advice: ignored without huge pages
}

}  // namespace

ReservedBuffer::~ReservedBuffer() { release(); }

ReservedBuffer::ReservedBuffer(ReservedBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)),
      bound_(other.bound_) {}

ReservedBuffer& ReservedBuffer::operator=(ReservedBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
    bound_ = other.bound_;
  }
  return *this;
}

void ReservedBuffer::release() noexcept {
  if (data_ != nullptr) (void)::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
}

void ReservedBuffer::shrink_to_fit() noexcept {
  if (data_ == nullptr) return;
  const std::size_t kept = whole_pages(size_ + kPadding);
  if (kept < mapped_ && ::munmap(data_ + kept, mapped_ - kept) == 0) mapped_ = kept;
}

bool ReservedBuffer::make_room(std::size_t needed) noexcept {
  const std::size_t wanted = needed + kPadding;
  if (wanted <= mapped_) return true;
  const std::size_t most = whole_pages(bound_ + kPadding);
  if (data_ == nullptr) {
    // The whole bound at once: no page is committed before it is written.
    if (char* reserved = map_fresh(most)) {
      data_ = reserved;
      mapped_ = most;
    } else {
      const std::size_t first = std::min(most, whole_pages(std::max(wanted, kFirstMapping)));
      data_ = map_fresh(first);
      if (data_ == nullptr) return false;
      mapped_ = first;
    }
    advise(data_, mapped_);
    return true;
  }
  // Geometric growth, so that the number of moves stays small; a refusal is final.
  const std::size_t grown = std::min(most, whole_pages(std::max(wanted, 2 * mapped_)));
  void* moved = ::mremap(data_, mapped_, grown, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  data_ = static_cast<char*>(moved);
  mapped_ = grown;
  advise(data_, mapped_);
  return true;
}

std::expected<void, ReservedBuffer::Refusal> ReservedBuffer::append(
    std::string_view bytes) noexcept {
  if (bytes.size() > bound_ - size_) return std::unexpected(Refusal::PastBound);
  if (bytes.empty()) return {};
  if (!make_room(size_ + bytes.size())) return std::unexpected(Refusal::OutOfMemory);
  std::memcpy(data_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return {};
}

}  // namespace ostrel
