// The program trusting, besides the built-in roots, one more root certificate made by a test
// (the PEM file named by OSTREL_TEST_EXTRA_ROOT), so that end-to-end tests can serve HTTPS on
// 127.0.0.1. Built for the tests only; never installed or packaged.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "driver.hpp"
#include "http/ca_bundle.hpp"

int main(int argc, char** argv) {
  std::string roots(ostrel::http::mozilla_root_bundle());
  if (const char* extra = std::getenv("OSTREL_TEST_EXTRA_ROOT")) {
    std::ifstream file(extra, std::ios::binary);
    if (!file) {
      std::fprintf(stderr, "cannot read %s\n", extra);
      return 99;
    }
    roots += "\n";
    roots.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return ostrel::run(argc, argv, {.limits = {}, .roots = roots});
}
