#pragma once

#include <string>
#include <string_view>

// Texts the unit tests fill in.
namespace ostrel::test {

/// `text` with every occurrence of `from` (not empty) replaced by `to`, left to right; what a
/// replacement put in is not searched again.
inline std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace ostrel::test
