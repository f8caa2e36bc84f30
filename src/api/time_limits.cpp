#include "api/time_limits.hpp"

namespace ostrel::api::http {

// Changed only by replace_time_limits_for_tests (time_limits_for_tests.cpp).
TimeLimits active_time_limits;

const TimeLimits& time_limits() { return active_time_limits; }

}  // namespace ostrel::api::http
