/*
 * Percent-encodes and decodes text byte by byte. The rules for which bytes a set covers are
 * evaluated at compile time into a 256-entry table with one bit per set, so encoding costs one
 * lookup per byte. Decoding needs no set and makes a single pass, so "%2541" becomes "%41", not
 * "A".
 */
#include "url/percent_encode.hpp"

#include <array>
#include <cstdint>

#include "util/text.hpp"

namespace ostrel::url {
namespace {

// One bit per set for each byte, built once at compile time.
constexpr std::uint8_t bit(EncodeSet set) { return std::uint8_t{1} << static_cast<int>(set); }

constexpr bool in_set(unsigned char b, EncodeSet set) {
  if (b < 0x20 || b > 0x7E) return true;
  auto one_of = [b](std::string_view chars) {
    return chars.find(static_cast<char>(b)) != chars.npos;
  };
  switch (set) {
    case EncodeSet::kC0Control:
      return false;
    case EncodeSet::kFragment:
      return one_of(" \"<>`");
    case EncodeSet::kQuery:
      return one_of(" \"#<>");
    case EncodeSet::kSpecialQuery:
      return one_of(" \"#<>'");
    case EncodeSet::kPath:
      return one_of(" \"#<>?^`{}");
    case EncodeSet::kUserinfo:
      return one_of(" \"#<>?^`{}/:;=@[\\]|");
    case EncodeSet::kComponent:
      return one_of(" \"#<>?^`{}/:;=@[\\]|$%&+,");
  }
  return true;
}

constexpr std::array<std::uint8_t, 256> build_table() {
  std::array<std::uint8_t, 256> table{};
  // A set missing from this list would have no bits in the table, so not even control bytes would
  // be encoded for it. The 8-bit entries have room for one more set.
  constexpr EncodeSet kSets[] = {
      EncodeSet::kC0Control, EncodeSet::kFragment, EncodeSet::kQuery,    EncodeSet::kSpecialQuery,
      EncodeSet::kPath,      EncodeSet::kUserinfo, EncodeSet::kComponent};
  for (int b = 0; b < 256; ++b) {
    for (EncodeSet set : kSets) {
      if (in_set(static_cast<unsigned char>(b), set)) table[b] |= bit(set);
    }
  }
  return table;
}

constexpr std::array<std::uint8_t, 256> kTable = build_table();

bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

bool needs_encoding(unsigned char byte, EncodeSet set) { return (kTable[byte] & bit(set)) != 0; }

}  // namespace

// '%' is only in the component set: "%20" passes through the path set unchanged but becomes
// "%2520" with kComponent. `text` must not view `out` itself, whose buffer may move as it grows.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (needs_encoding(b, set)) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
    } else {
      out += c;
    }
  }
}

std::string percent_encode(std::string_view text, EncodeSet set) {
  std::string out;
  out.reserve(text.size());
  append_percent_encoded(out, text, set);
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && is_hex_digit(text[i + 1]) &&
        is_hex_digit(text[i + 2])) {
      out += static_cast<char>(hex_digit_value(text[i + 1]) * 16 + hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace ostrel::url
