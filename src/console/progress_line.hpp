#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "console/console.hpp"

namespace ostrel {

/// Transfers smaller than this show no progress.
inline constexpr std::uint64_t kProgressThreshold = std::uint64_t{4} * 1024 * 1024;

/// "12.3 MiB / 40.0 MiB  3.2 MiB/s  9 s left"; the total and the time left are left out when
/// the size is unknown.
std::string format_progress(std::uint64_t done, std::uint64_t total, double bytes_per_second);

/// One line on the console's standard error, redrawn in place while a large transfer runs and
/// erased when it ends. It draws nothing unless standard error is a terminal, so piped output
/// stays exactly what the commands print.
class ProgressLine {
 public:
  explicit ProgressLine(Console& console);
  ~ProgressLine();
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  /// `total` is 0 when unknown.
  void report(std::uint64_t done, std::uint64_t total);
  void clear();

 private:
  using Clock = std::chrono::steady_clock;
  Console& console_;
  bool enabled_;
  bool drawn_ = false;
  std::optional<Clock::time_point> started_;
  Clock::time_point last_draw_{};
};

}  // namespace ostrel
