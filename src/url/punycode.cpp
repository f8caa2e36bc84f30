/*
 * Rebuilds a Unicode label from its ASCII form. The literal code points are copied first; each
 * following variable-length number then says which code point to insert and where, with adapt()
 * retuning the digit thresholds after each insertion. Malformed digits, truncated numbers and
 * overflow give no result.
 */
#include "url/punycode.hpp"

#include <cstdint>
#include <limits>

namespace ostrel::url {
namespace {

constexpr std::uint32_t kBase = 36;
constexpr std::uint32_t kTMin = 1;
constexpr std::uint32_t kTMax = 26;
constexpr std::uint32_t kSkew = 38;
constexpr std::uint32_t kDamp = 700;
constexpr std::uint32_t kInitialBias = 72;
constexpr std::uint32_t kInitialN = 128;
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

// Returns kBase for a character that is no digit, which the caller's range test rejects.
std::uint32_t digit_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 26);
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a');
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  return kBase;
}

std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

}  // namespace

std::optional<std::u32string> punycode_decode(std::string_view input) {
  std::u32string output;
  // Code points before the last '-' are copied as they are.
  const std::size_t last_dash = input.rfind('-');
  std::size_t in = 0;
  if (last_dash != input.npos) {
    for (char c : input.substr(0, last_dash)) {
      if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
      output += static_cast<char32_t>(c);
    }
    in = last_dash + 1;
  }

  std::uint32_t n = kInitialN;
  std::uint32_t i = 0;
  std::uint32_t bias = kInitialBias;
  // For "bcher-kva" the output starts as "bcher" and the digits 10, 21, 0 give i = 10 + 21 * 35 =
  // 745. With length 6, n grows by 745 / 6 = 124 to 252 (U+00FC) and the remainder 1 is the
  // position, giving "bücher".
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return std::nullopt;
      const std::uint32_t digit = digit_value(input[in++]);
      // Dividing rather than multiplying tests for overflow before it can happen.
      if (digit >= kBase || digit > (kMax - i) / w) return std::nullopt;
      i += digit * w;
      const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
      if (digit < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto length = static_cast<std::uint32_t>(output.size() + 1);
    bias = adapt(i - old_i, length, old_i == 0);
    if (i / length > kMax - n) return std::nullopt;
    n += i / length;
    i %= length;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    output.insert(output.begin() + i, static_cast<char32_t>(n));
    // Steps past the new code point, since the next number counts from there.
    ++i;
  }
  return output;
}

}  // namespace ostrel::url
