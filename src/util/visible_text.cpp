/*
 * Finds the bytes a terminal must not receive raw and spells them as ASCII escapes. visible_text
 * runs the header's loop, which alternates next_control, for the next span to replace, with
 * write_escape, which decodes that span again to choose its form; text between spans passes
 * through unchanged.
 */
#include "util/visible_text.hpp"

#include <cstdint>

#include "util/utf8.hpp"

namespace ostrel {
namespace {

constexpr char kHex[] = "0123456789abcdef";

bool is_c1(char32_t code_point) { return code_point >= 0x80 && code_point <= 0x9F; }

// A C0 control or DEL other than tab (and a line feed that is to be kept).
bool is_c0_or_del(unsigned char byte, bool keep_line_feeds) {
  if (byte == '\t' || (byte == '\n' && keep_line_feeds)) return false;
  return byte < 0x20 || byte == 0x7F;
}

// "\x" or "\u00" and two hex digits.
std::size_t write_hex(char* out, std::string_view prefix, unsigned value) {
  std::size_t n = 0;
  for (const char ch : prefix) out[n++] = ch;
  // High nibble first: 0x1B gives '1', then 'b'. No terminating null is written, so callers rely
  // on the returned count.
  out[n++] = kHex[(value >> 4) & 0xF];
  out[n++] = kHex[value & 0xF];
  return n;
}

}  // namespace

ControlSpan next_control(std::string_view text, std::size_t from, bool keep_line_feeds) noexcept {
  for (std::size_t i = from; i < text.size();) {
    // Plain char may be signed; a byte such as 0xC3 would then be negative and pass for ASCII
    // below.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (is_c0_or_del(byte, keep_line_feeds)) return {i, 1};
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
  if (span.length == 1 && (text[span.start] == '\n' || text[span.start] == '\r')) {
    buffer[0] = '\\';
    buffer[1] = text[span.start] == '\n' ? 'n' : 'r';
    return 2;
  }
  std::size_t n = 0;
  for (std::size_t k = 0; k < span.length; ++k) {
    n += write_hex(buffer + n, "\\x", static_cast<unsigned char>(text[span.start + k]));
  }
  return n;
}

std::string visible_text(std::string_view text) {
  std::string shown;
  for_each_visible_piece(text, [&shown](std::string_view piece) { shown += piece; });
  return shown;
}

}  // namespace ostrel
