#pragma once

// What every fuzz target does when a property fails: say which, show the offending text with its
// bytes escaped, and abort, which both libFuzzer and the replay tests count as a crash.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace ostrel::fuzz {

inline std::string escaped(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

[[noreturn]] inline void fail(std::string_view property, std::string_view detail = {}) {
  std::fprintf(stderr, "fuzz property failed: %.*s\n  %s\n", static_cast<int>(property.size()),
               property.data(), escaped(detail).c_str());
  std::abort();
}

inline void check(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) fail(property, detail);
}

}  // namespace ostrel::fuzz
