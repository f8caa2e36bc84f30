#pragma once

#include <cstddef>
#include <string>

// Large buffers that are filled once. Each fresh 4 KiB page costs a page fault on first touch;
// backing a buffer with transparent huge pages makes that one fault per 2 MiB.
namespace ostrel {

/// Size of a transparent huge page on Linux (x86-64 and arm64 with 4 KiB base pages).
inline constexpr std::size_t huge_page_size = std::size_t{2} << 20;

/// Asks the kernel to back the whole huge pages inside [data, data + size) with huge pages when
/// they are first touched. Only advice: nothing fails when the system does not follow it.
void advise_huge_pages(void* data, std::size_t size) noexcept;

/// Gives `text` room for at least `needed` bytes. When it has to grow, it grows to four times
/// its capacity (or twice when the system refuses that much; `needed` if more), into a buffer
/// advised for huge pages, and the old buffer's memory goes back to the system piece by piece as
/// its content moves over: growing costs about the text's size, not twice that. Throws
/// std::bad_alloc when memory runs out (`text` is then unchanged).
void reserve_with_huge_pages(std::string& text, std::size_t needed);

}  // namespace ostrel
