/*
 * Converts IPv4 and IPv6 addresses between text and numbers. The two IPv4 readers split on dots
 * and share one number parser, so decimal, octal and hexadecimal parts are recognised alike;
 * ends_in_a_number() tells whether a host has to be an IPv4 address, and parse_ipv4() then
 * computes it. IPv6 text is read in one pass into eight 16-bit pieces. The serialisers write one
 * fixed spelling, so different spellings of an address come out the same.
 */
#include "url/ip_address.hpp"

#include <vector>

#include "util/text.hpp"

namespace ostrel::url {
namespace {

// Gives one part more than there are dots, so the result is never empty and callers may use back()
// at once. Empty parts are kept: "1..2" yields "1", "" and "2".
std::vector<std::string_view> split_on_dots(std::string_view input) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t dot; (dot = input.find('.', start)) != input.npos; start = dot + 1) {
    parts.push_back(input.substr(start, dot - start));
  }
  parts.push_back(input.substr(start));
  return parts;
}

// One part of an IPv4 address. Values past 2^32 are all failures later on, so the result
// saturates instead of growing without bound.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    // A lone "0" stays decimal because of the size test. "010" is 8, while "08" fails on the digit
    // 8; "0x" with nothing after it leaves no digits and counts as 0.
    input.remove_prefix(1);
    radix = 8;
  }
  constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || digit >= radix) return std::nullopt;
    value = value * radix + digit;
    // Capping at 2^40 leaves room for the next multiplication by 16 in 64 bits, and is still above
    // the largest limit parse_ipv4() tests, 2^32.
    if (value > kSaturated) value = kSaturated;
  }
  return value;
}

}  // namespace

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_on_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  // Digits alone are enough, even if they are no valid number: "09" fails as octal but still
  // returns true, so the host is later refused as IPv4. The call below adds hexadecimal endings
  // such as "0x1f".
  if (!last.empty() && last.find_first_not_of("0123456789") == last.npos) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<Ipv4Address> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_on_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;

  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all the bytes the others left over.
  const std::uint64_t last_limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  // "127.1" has two numbers, so the last may use three bytes and must be below 2^24. The sum is
  // then 1 + (127 << 24), which is 127.0.0.1.
  if (numbers.back() >= last_limit) return std::nullopt;

  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<Ipv4Address>(address);
}

std::string serialize_ipv4(Ipv4Address address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out += '.';
  }
  return out;
}

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  auto is_digit = [](int ch) { return ch >= '0' && ch <= '9'; };

  if (c() == ':') {
    if (pointer + 1 >= input.size() || input[pointer + 1] != ':') return std::nullopt;
    pointer += 2;
    // The "::" itself takes up one zero piece, and compress marks the piece after it.
    compress = ++piece_index;
  }
  while (c() != -1) {
    if (piece_index == 8) return std::nullopt;
    // The colon ending a piece was consumed with that piece, so a colon here is the second of
    // "::", which may occur only once.
    if (c() == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && c() != -1 && hex_digit_value(static_cast<char>(c())) >= 0) {
      value = value * 0x10 + static_cast<unsigned>(hex_digit_value(static_cast<char>(c())));
      ++pointer;
      ++length;
    }
    if (c() == '.') {
      // A dotted IPv4 part takes the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits were read as hexadecimal; step back to read them again as decimal.
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(c())) return std::nullopt;
        while (is_digit(c())) {
          unsigned number = static_cast<unsigned>(c() - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;  // no leading zeros
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two decimal numbers share a piece, high byte first: 192 and 168 give 192 * 256 + 168 =
        // 0xc0a8.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (c() == ':') {
      ++pointer;
      // A single colon may not end the address: "1:" fails here, while "1::" still has its second
      // colon to read.
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }

  if (compress) {
    // Move the pieces after "::" to the end; the zeros in between are the compressed run.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    // For "::1", compress is 1 and piece 1 holds the value, so one swap moves it to piece 7 and
    // leaves zeros before it. Going from the last piece backwards keeps the order.
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // Find the first longest run of zero pieces; a single zero piece is not compressed.
  std::optional<std::size_t> compress;
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }

  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < 8; ++i) {
    if (compress && i == *compress) {
      // After an earlier piece its own colon is already written, so one more completes the "::".
      out += i == 0 ? "::" : ":";
      i += best_length - 1;
      continue;
    }
    std::uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int nibble = (piece >> shift) & 0xF;
      // Skips leading zeros but always writes the last digit, so a zero piece becomes "0".
      if (nibble != 0 || started || shift == 0) {
        out += kHex[nibble];
        started = true;
      }
    }
    if (i != 7) out += ':';
  }
  return out;
}

}  // namespace ostrel::url
