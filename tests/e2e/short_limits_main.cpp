// The program with its request time limits cut to a few seconds, so that end-to-end tests can
// watch a limit end a request. Built for the tests only; never installed or packaged.
#include "api/time_limits.hpp"
#include "driver.hpp"

int main(int argc, char** argv) {
  ostrel::api::http::replace_time_limits_for_tests(
      {.request = std::chrono::seconds{2}, .connect = std::chrono::seconds{1}});
  return ostrel::run(argc, argv);
}
