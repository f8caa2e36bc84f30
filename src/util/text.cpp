/*
 * Trims, compares and splits text and fills templates, without regard to locale. The trimming and
 * splitting functions return views into the caller's bytes, which must outlive the result;
 * fill_placeholders builds a new string. Unicode white space is judged on decoded code points,
 * while the other functions work byte by byte, which suits UTF-8 because ASCII values do not occur
 * inside a multi-byte sequence.
 */
#include "util/text.hpp"

#include "util/utf8.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace ostrel {
namespace {

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether a well-formed sequence starts at `begin`, ends exactly at `end` and encodes white space.
bool white_space_between(std::string_view s, std::size_t begin, std::size_t end) {
  const utf8::Decoded d = utf8::decode(s, begin);
  return d.valid && begin + d.length == end && is_white_space(d.code_point);
}

}  // namespace

std::string_view trim_whitespace(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const utf8::Decoded d = utf8::decode(s, begin);
    if (!d.valid || !is_white_space(d.code_point)) break;
    begin += d.length;
  }
  std::size_t end = s.size();
  // For a text of white space alone, begin has already reached the end, so this loop is skipped
  // and the view is empty.
  while (end > begin) {
    // The last sequence starts at most three continuation bytes before the end.
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_continuation(s[start])) --start;
    // In "x", a space and a stray 0x80, the walk back lands on the space, whose one byte stops
    // short of `end`, so trimming ends and both are kept.
    if (!white_space_between(s, start, end)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string_view trim_blanks(std::string_view text) noexcept {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool is_ascii(std::string_view text) noexcept {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool ascii_iequals(std::string_view a, std::string_view b) noexcept {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  // The sizes are compared first because this form of std::equal reads as many bytes from b as a
  // has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (;;) {
    const std::size_t end = text.find('\n');
    // Without a line feed `end` is npos and substr takes the rest; "a\n" gives "a" and an empty
    // last line.
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return lines;
    text.remove_prefix(end + 1);
  }
}

namespace {

bool is_capital(char c) { return c >= 'A' && c <= 'Z'; }

bool is_name_char(char c) { return is_capital(c) || (c >= '0' && c <= '9') || c == '_'; }

// The length of the placeholder name that starts at `text[at]` (after an "@") and is closed by
// an "@", or 0 when none does.
std::size_t placeholder_name_length(std::string_view text, std::size_t at) {
  if (at >= text.size() || !is_capital(text[at])) return 0;
  std::size_t end = at + 1;
  while (end < text.size() && is_name_char(text[end])) ++end;
  return end < text.size() && text[end] == '@' ? end - at : 0;
}

}  // namespace

Result<std::string> fill_placeholders(std::string_view text,
                                      const std::vector<Placeholder>& values) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t sign = text.find('@', at);
    // With no "@" left, npos - at is at least what remains, so substr copies the rest.
    out += text.substr(at, sign - at);
    if (sign == std::string_view::npos) break;
    const std::size_t length = placeholder_name_length(text, sign + 1);
    if (length == 0) {
      // Only this "@" is consumed, so in "@@A@" the second one can still open a name.
      out += '@';
      at = sign + 1;
      continue;
    }
    const std::string_view name = text.substr(sign + 1, length);
    const auto value = std::ranges::find(values, name, &Placeholder::first);
    if (value == values.end()) return fail("unknown placeholder @" + std::string(name) + "@");
    out += value->second;
    // Skips the name and both signs: for "@AB@" at 0, length is 2 and at becomes 4.
    at = sign + length + 2;
  }
  return out;
}

}  // namespace ostrel
