#include "api/path_segment.hpp"

#include <string_view>

namespace ostrel::api {
namespace {

bool in_component_set(unsigned char c) {
  if (c < 0x20 || c > 0x7E) return true;
  constexpr std::string_view kSet = " \"#<>?`{}/:;=@[\\]^|$%&+,";
  return kSet.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string encode_path_segment(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (in_component_set(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

Result<std::string> path_segment(std::string_view what, std::string_view value) {
  if (value == "." || value == "..") {
    return fail("invalid " + std::string(what) + " '" + std::string(value) +
                "': \".\" and \"..\" cannot be used as a name");
  }
  return encode_path_segment(value);
}

}  // namespace ostrel::api
