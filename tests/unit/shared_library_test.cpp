/*
 * Looks up symbols through SharedLibrary by name, in a library that exists and in one that does
 * not; symbol() gives a null pointer on failure and failure() then holds the reason.
 */
#include "util/shared_library.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace ostrel {
namespace {

TEST(SharedLibrary, ResolvesSymbolsOfALibraryOpenedOnFirstUse) {
  SharedLibrary libc("libc.so.6");
  using Strlen = std::size_t (*)(const char*);
  // The symbol comes back without its type, so the cast must match strlen's real signature.
  const auto length = reinterpret_cast<Strlen>(libc.symbol("strlen"));
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("molecule"), 8u);
  EXPECT_FALSE(libc.failure().has_value());
}

TEST(SharedLibrary, TellsWhatIsMissing) {
  SharedLibrary absent("libostrel-absent.so.9");
  EXPECT_EQ(absent.symbol("anything"), nullptr);
  ASSERT_TRUE(absent.failure().has_value());
  EXPECT_TRUE(absent.failure()->starts_with("cannot load libostrel-absent.so.9: "))
      << *absent.failure();
  // Asking again neither retries nor changes the reason.
  EXPECT_EQ(absent.symbol("anything"), nullptr);

  // Here the library itself loads, so the reason names the symbol instead.
  SharedLibrary libc("libc.so.6");
  EXPECT_EQ(libc.symbol("ostrel_no_such_function"), nullptr);
  EXPECT_EQ(libc.failure(), "cannot load libc.so.6: it has no symbol ostrel_no_such_function");
}

}  // namespace
}  // namespace ostrel
