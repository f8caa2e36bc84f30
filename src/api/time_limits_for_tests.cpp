// Kept apart from time_limits.cpp so that a program that never calls it does not link it in.
#include "api/time_limits.hpp"

namespace ostrel::api::http {

extern TimeLimits active_time_limits;  // time_limits.cpp

void replace_time_limits_for_tests(const TimeLimits& limits) { active_time_limits = limits; }

}  // namespace ostrel::api::http
