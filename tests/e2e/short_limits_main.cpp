// The program with its request time limits cut to a few seconds, so that end-to-end tests can
// watch a limit end a request. Built for the tests only; never installed or packaged.
#include "driver.hpp"

// The limits that replace the program's own in this test build.
ostrel::http::TimeLimits replace_time_limits_for_tests() {
  return {.request = std::chrono::seconds{2}, .connect = std::chrono::seconds{1}};
}

int main(int argc, char** argv) {
  return ostrel::run(argc, argv, {.limits = replace_time_limits_for_tests(), .roots = {}});
}
