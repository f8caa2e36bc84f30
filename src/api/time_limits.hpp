#pragma once

#include <chrono>

namespace ostrel::api::http {

inline constexpr std::chrono::seconds kRequestTimeLimit{180};
inline constexpr std::chrono::seconds kConnectTimeLimit{30};

struct TimeLimits {
  std::chrono::seconds request = kRequestTimeLimit;  // the whole request, every hop included
  std::chrono::seconds connect = kConnectTimeLimit;  // establishing one connection
};

/// The limits every request runs under: the two constants above, unless a test program has
/// replaced them.
const TimeLimits& time_limits();

/// Replaces the limits for the rest of the process. Only programs built for tests call this. It
/// is defined in an object file of its own that nothing in the shipped program refers to, so
/// the shipped program does not contain it at all.
void replace_time_limits_for_tests(const TimeLimits& limits);

}  // namespace ostrel::api::http
