#include "util/huge_pages.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <utility>

namespace ostrel {
namespace {

// The whole pages of `page_size` bytes inside [data, data + size), as a start and a length.
std::pair<char*, std::size_t> whole_pages(void* data, std::size_t size, std::size_t page_size) {
  auto* const bytes = static_cast<char*>(data);
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + page_size - 1) & ~(page_size - 1);
  const std::uintptr_t last = (start + size) & ~(page_size - 1);
  if (first >= last) return {bytes, 0};
  // Offsets from the caller's pointer, so that the result still points into its object.
  return {bytes + (first - start), last - first};
}

// Gives the memory of the whole pages inside the range back to the system; reading them again
// would find zeros.
void release_pages(char* data, std::size_t size) noexcept {
  static const auto page_size = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto [first, length] = whole_pages(data, size, page_size);
  if (length > 0) (void)::madvise(first, length, MADV_DONTNEED);
}

}  // namespace

void advise_huge_pages(void* data, std::size_t size) noexcept {
  const auto [first, length] = whole_pages(data, size, huge_page_size);
  // Ignored when the kernel has no transparent huge pages: the pages stay small.
  if (length > 0) (void)::madvise(first, length, MADV_HUGEPAGE);
}

void reserve_with_huge_pages(std::string& text, std::size_t needed) {
  if (needed <= text.capacity()) return;
  std::string grown;
  // Each growth copies the text, and on a fresh buffer that copy is most of what growing costs:
  // growing four-fold copies a third as much as doubling. The untouched rest of a buffer is only
  // address space; should the system refuse that much, the text doubles instead. Growth stays
  // geometric even then: growing by just what is needed would copy the whole text for every
  // piece appended.
  try {
    grown.reserve(std::max(needed, 4 * text.capacity()));
  } catch (const std::bad_alloc&) {
    grown.reserve(std::max(needed, 2 * text.capacity()));
  }
  advise_huge_pages(grown.data(), grown.capacity());
  // The old buffer's pages go back as soon as they are copied, so that growing needs little
  // more memory than the text itself rather than twice as much.
  for (std::size_t done = 0; done < text.size(); done += huge_page_size) {
    const std::size_t n = std::min(huge_page_size, text.size() - done);
    grown.append(text.data() + done, n);
    release_pages(text.data() + done, n);
  }
  text.swap(grown);
}

}  // namespace ostrel
