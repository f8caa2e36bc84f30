#include "util/huge_pages.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>

namespace ostrel {

void advise_huge_pages(void* data, std::size_t size) noexcept {
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + huge_page_size - 1) & ~(huge_page_size - 1);
  const std::uintptr_t last = (start + size) & ~(huge_page_size - 1);
  if (first >= last) return;
  // Ignored when the kernel has no transparent huge pages: the pages stay small.
  (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

void reserve_with_huge_pages(std::string& text, std::size_t needed) {
  if (needed <= text.capacity()) return;
  std::string grown;
  grown.reserve(std::max(needed, 2 * text.capacity()));
  advise_huge_pages(grown.data(), grown.capacity());
  grown.append(text);
  text.swap(grown);
}

}  // namespace ostrel
