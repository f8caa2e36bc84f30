#include "util/visible_text.hpp"

#include <cstdint>

#include "util/utf8.hpp"

namespace ostrel {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool is_c1(char32_t code_point) { return code_point >= 0x80 && code_point <= 0x9F; }

// A C0 control or DEL, except the line break: LF, and CR LF as many services end their lines
// (a CR before LF moves nothing that the LF does not move anyway).
bool is_c0_or_del(std::string_view text, std::size_t i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte == '\n' || byte == '\t') return false;
  if (byte == '\r') return i + 1 >= text.size() || text[i + 1] != '\n';
  return byte < 0x20 || byte == 0x7F;
}

// "\x" or "\u00" and two hex digits.
std::size_t write_hex(char* out, std::string_view prefix, unsigned value) {
  std::size_t n = 0;
  for (const char ch : prefix) out[n++] = ch;
  out[n++] = kHex[(value >> 4) & 0xF];
  out[n++] = kHex[value & 0xF];
  return n;
}

}  // namespace

ControlSpan next_control(std::string_view text, std::size_t from) noexcept {
  for (std::size_t i = from; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (is_c0_or_del(text, i)) return {i, 1};
      ++i;
      continue;
    }
    const utf8::Decoded decoded = utf8::decode(text, i);
    if (!decoded.valid || is_c1(decoded.code_point)) return {i, decoded.length};
    i += decoded.length;
  }
  return {text.size(), 0};
}

std::size_t write_escape(std::string_view text, ControlSpan span, char* buffer) noexcept {
  const utf8::Decoded decoded = utf8::decode(text, span.start);
  if (decoded.valid && is_c1(decoded.code_point)) {
    return write_hex(buffer, "\\u00", static_cast<unsigned>(decoded.code_point));
  }
  std::size_t n = 0;
  for (std::size_t k = 0; k < span.length; ++k) {
    n += write_hex(buffer + n, "\\x", static_cast<unsigned char>(text[span.start + k]));
  }
  return n;
}

}  // namespace ostrel
