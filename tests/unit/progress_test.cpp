/*
 * Compares whole progress strings from format_progress, so units, rounding and spacing all count.
 */
#include <gtest/gtest.h>

#include "console/progress_line.hpp"

namespace ostrel {
namespace {

TEST(Progress, LineShowsDoneTotalRateAndTimeLeft) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  // A zero total leaves out both total and time left. 3 GiB at 0.5 MiB/s takes 6144 s, shown
  // without its last 24 s.
  struct Case {
    std::uint64_t done, total;
    double rate;
    const char* line;
  } cases[] = {
      {0, 0, 0, "0 B"},
      {1536, 0, 0, "1.5 KiB"},
      {5 * MiB, 0, 2.0 * MiB, "5.0 MiB  2.0 MiB/s"},
      {5 * MiB, 10 * MiB, 1.0 * MiB, "5.0 MiB / 10.0 MiB  1.0 MiB/s  5 s left"},
      {0, 150 * MiB, 1.0 * MiB, "0 B / 150.0 MiB  1.0 MiB/s  2 min 30 s left"},
      {0, 3ull * 1024 * MiB, 0.5 * MiB, "0 B / 3.0 GiB  512.0 KiB/s  1 h 42 min left"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_progress(c.done, c.total, c.rate), c.line);
}

}  // namespace
}  // namespace ostrel
