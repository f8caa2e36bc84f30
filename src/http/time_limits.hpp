#pragma once

#include <chrono>

namespace ostrel::http {

inline constexpr std::chrono::seconds kRequestTimeLimit{180};
inline constexpr std::chrono::seconds kConnectTimeLimit{30};

/// The time limits a request runs under. The program passes these defaults; only a program
/// built for tests passes others.
struct TimeLimits {
  std::chrono::seconds request = kRequestTimeLimit;  // the whole request, every hop included
  std::chrono::seconds connect = kConnectTimeLimit;  // establishing one connection
};

}  // namespace ostrel::http
