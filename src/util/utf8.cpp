/*
 * Walks byte strings one decode step at a time to check, clean up or list their code points, and
 * encodes single code points back to bytes. The loops advance by the decoded length, which is at
 * least 1 even for ill-formed bytes, so they reach the end.
 */
#include "util/utf8.hpp"

#include <cstddef>
#include <cstdint>

namespace ostrel::utf8 {

bool is_valid(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const Decoded d = decode(bytes, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

void append(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For U+20AC, 0x20AC >> 12 is 2, giving E2, then 82 and AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string to_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Decoded d = decode(bytes, i);
    if (d.valid) {
      out.append(bytes.substr(i, d.length));
    } else {
      // The three bytes of U+FFFD can be longer than what they replace, so out may outgrow the
      // reserved size.
      out += "\xEF\xBF\xBD";
    }
    i += d.length;
  }
  return out;
}

std::u32string code_points(std::string_view bytes) {
  std::u32string out;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const Decoded d = decode(bytes, i);
    out += d.valid ? d.code_point : U'\uFFFD';
    i += d.length;
  }
  return out;
}

}  // namespace ostrel::utf8
