/*
 * Draws a transfer's progress on one terminal line that is redrawn in place on standard error.
 * `report` decides whether to draw and works out the average speed, `format_progress` makes the
 * text, and `clear` wipes the line, at the latest on destruction.
 */
#include "console/progress_line.hpp"

#include <cmath>
#include <cstdio>

namespace ostrel {
namespace {

std::string size_text(double bytes) {
  const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  // Stops at the last unit, so larger sizes stay in TiB. 1536 bytes become "1.5 KiB".
  while (bytes >= 1024.0 && unit < 4) {
    bytes /= 1024.0;
    ++unit;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
  return buffer;
}

std::string duration_text(double seconds) {
  // Rounded up, so time remaining shows as at least "1 s". 3725 seconds give "1 h 2 min".
  const auto s = static_cast<long long>(std::ceil(seconds));
  if (s < 60) return std::to_string(s) + " s";
  if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
  return std::to_string(s / 3600) + " h " + std::to_string(s % 3600 / 60) + " min";
}

}  // namespace

std::string format_progress(std::uint64_t done, std::uint64_t total, double bytes_per_second) {
  std::string line = size_text(static_cast<double>(done));
  if (total > 0) line += " / " + size_text(static_cast<double>(total));
  if (bytes_per_second > 0) {
    line += "  " + size_text(bytes_per_second) + "/s";
    // Guards the unsigned subtraction, which would wrap if `done` exceeded `total` or the total is
    // unknown (0).
    if (total >= done)
      line += "  " + duration_text(static_cast<double>(total - done) / bytes_per_second) + " left";
  }
  return line;
}

ProgressLine::ProgressLine(Console& console)
    : console_(console), enabled_(console.is_terminal(Console::Stream::error)) {}

ProgressLine::~ProgressLine() { clear(); }

void ProgressLine::report(std::uint64_t done, std::uint64_t total) {
  if (!enabled_) return;
  const std::uint64_t size = total > 0 ? total : done;
  if (size < kProgressThreshold) return;
  const Clock::time_point now = Clock::now();
  if (!started_) started_ = now;
  // Redraws at most every 100 ms, except that the final state is let through.
  if (drawn_ && now - last_draw_ < std::chrono::milliseconds(100) && done != total) return;
  last_draw_ = now;
  const double elapsed = std::chrono::duration<double>(now - *started_).count();
  // Too short a time gives no useful speed; a rate of 0 makes `format_progress` leave out speed
  // and time left.
  const double rate = elapsed > 0.2 ? static_cast<double>(done) / elapsed : 0.0;
  console_.diagnostic("\r\x1b[K" + format_progress(done, total, rate));
  drawn_ = true;
}

void ProgressLine::clear() {
  if (!drawn_) return;
  console_.diagnostic("\r\x1b[K");
  drawn_ = false;
  // A later transfer then starts its own clock.
  started_.reset();
}

}  // namespace ostrel
