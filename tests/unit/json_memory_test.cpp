#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "json/reader.hpp"
#include "json/writer.hpp"

// Running out of memory while reading or writing a document is a failure the caller gets back,
// never an exception that escapes. This program replaces the global allocation functions so
// that a test can make every large request fail.

namespace {

bool refuse_large_allocations = false;
constexpr std::size_t kLarge = 32 * 1024;

void* allocate(std::size_t size, std::size_t alignment = 0) {
  if (refuse_large_allocations && size >= kLarge) throw std::bad_alloc();
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment == 0) {
    p = std::malloc(size);
  } else if (::posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void* allocate_or_null(std::size_t size, std::size_t alignment = 0) noexcept {
  try {
    return allocate(size, alignment);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Turns the refusal on for one scope.
struct LargeAllocationsRefused {
  LargeAllocationsRefused() { refuse_large_allocations = true; }
  ~LargeAllocationsRefused() { refuse_large_allocations = false; }
};

std::string many_numbers(int count) {
  std::string text = "[";
  for (int i = 0; i < count; ++i) text += i == 0 ? "1" : ",1";
  return text + "]";
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
// The forms that answer null instead of throwing (std::stable_sort's buffer is one): left to the
// sanitizer's own, they would hand out blocks that the replaced delete then frees as malloc's.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocate_or_null(size);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate_or_null(size, static_cast<std::size_t>(alignment));
}
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

namespace ostrel::json {
namespace {

TEST(JsonMemory, ReadingFailsWithOutOfMemory) {
  // Large enough that the copy of the text needs a large buffer, the index a large block, and
  // a string with escapes a large decoded form.
  const std::string texts[] = {many_numbers(40000), "\"" + std::string(40000, 'a') + "\\n\""};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    {
      const LargeAllocationsRefused refused;
      const auto copied = parse(text);
      ASSERT_FALSE(copied.has_value());
      EXPECT_EQ(copied.error().what, "out of memory");
      EXPECT_EQ(copied.error().line, 0u);
      EXPECT_EQ(copied.error().to_string(), "out of memory");
    }
    std::string owned = text;
    const LargeAllocationsRefused refused;
    const auto taken = parse_owned(std::move(owned));
    ASSERT_FALSE(taken.has_value());
    EXPECT_EQ(taken.error().to_string(), "out of memory");
  }
  EXPECT_TRUE(parse(many_numbers(40000)).has_value());
}

TEST(JsonMemory, StreamedWritingFailsWithOutOfMemory) {
  // Its pretty text outgrows the writer's first buffer.
  const auto doc = parse(many_numbers(20000));
  ASSERT_TRUE(doc.has_value());
  std::string seen;
  const LargeAllocationsRefused refused;
  const auto written = write_pretty(*doc, [&](std::string_view piece) { seen += piece; });
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "out of memory");
}

}  // namespace
}  // namespace ostrel::json
