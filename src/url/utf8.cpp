/*
 * Tests, repairs and decodes UTF-8; decoding checks nothing itself, so text that may be malformed
 * has to pass through the repair first.
 */
#include "url/utf8.hpp"

#include "util/utf8.hpp"

namespace ostrel::url {

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string repair_utf8(std::string_view text) {
  if (is_ascii(text)) return std::string(text);
  return utf8::to_lossy(text);
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone sets the length: E2 82 AC has lead 0xE2, below 0xF0, so three bytes give
    // 2 << 12 | 2 << 6 | 0x2C = 0x20AC.
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1   ? lead
                  : length == 2 ? lead & 0x1F
                  : length == 3 ? lead & 0x0F
                                : lead & 0x07;
    for (int k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    out += cp;
    i += length;
  }
  return out;
}

}  // namespace ostrel::url
