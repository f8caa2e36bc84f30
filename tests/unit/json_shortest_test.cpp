#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/number.hpp"
#include "json/shortest.hpp"

// Number tokens as the writer writes them. Most take their shortest form from their own digits,
// without the double; every result must be what the double itself gives through std::to_chars.

namespace ostrel::json {
namespace {

std::string written(std::string_view token) {
  char out[max_number_chars];
  const WrittenNumber w = write_number(token, out);
  EXPECT_EQ(w.token_length, token.size()) << token;
  return std::string(out, w.end);
}

// What the token gives through the double: an integer held as one as it stands, anything else
// as write_double writes the double that std::from_chars reads.
std::string through_the_double(const std::string& token) {
  if (is_exact_integer(token)) return token;
  const auto number = read_number(token);
  double d = 0;
  switch (number->kind) {
    case Kind::unsigned_integer:
      d = static_cast<double>(number->unsigned_value);
      break;
    case Kind::signed_integer:
      d = static_cast<double>(number->signed_value);
      break;
    default:
      d = number->floating_value;
  }
  char out[max_number_chars];
  return std::string(out, write_double(d, out));
}

TEST(JsonNumberText, EdgeCases) {
  struct Case {
    const char* token;
    const char* written;
  };
  const Case cases[] = {
      {"0", "0"},
      {"-0", "-0.0"},
      {"0.000", "0.0"},
      {"-0.0e-5", "-0.0"},
      {"10", "10"},
      {"1e2", "100.0"},
      {"4.0E2", "400.0"},
      {"1E-7", "1e-7"},
      {"0.00001", "0.00001"},
      {"12.50", "12.5"},
      {"0.1", "0.1"},
      {"0.10000000000000001", "0.1"},
      {"0.30000000000000004", "0.30000000000000004"},
      // 2^53 + 1 as an integer stays one; as a double it is a tie that goes to the even 2^53.
      {"9007199254740993", "9007199254740993"},
      {"9007199254740993.0", "9007199254740992.0"},
      {"12345678901234567", "12345678901234567"},
      {"12345678901234567.0", "1.2345678901234568e16"},
      {"1234567890123456.7", "1234567890123456.8"},
      // Half way between 1 and the next double, then just above.
      {"1.00000000000000011102230246251565404236316680908203125", "1.0"},
      {"1.0000000000000001110223024625156540423631668090820313", "1.0000000000000002"},
      {"1e23", "1e23"},
      {"8.98846567431158e307", "8.98846567431158e307"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"2.2250738585072014e-308", "2.2250738585072014e-308"},
      {"4.9406564584124654e-324", "5e-324"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"100000000000000000000", "1e20"},
      {"123456789012345678901234567890e-10", "1.2345678901234567e19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(written(c.token), c.written);
    EXPECT_EQ(written(c.token), through_the_double(c.token));
  }
}

TEST(JsonNumberText, StopsAtTheEndOfTheToken) {
  char out[max_number_chars];
  const WrittenNumber w = write_number("-1.5e3, 2]", out);
  EXPECT_EQ(w.token_length, 6u);
  EXPECT_EQ(std::string(out, w.end), "-1500.0");
}

// Tokens as services write them (shortest forms, 15 to 17 digits in fixed or exponent form),
// doubles of every exponent, the neighbours of each power of two, and digit strings of any
// length and magnitude: the same text as through the double, every time.
TEST(JsonNumberText, AgreesWithTheDoubleOnManyTokens) {
  std::mt19937_64 random(24);
  std::vector<std::string> tokens;
  char text[80];
  for (int k = -1074; k <= 1023; k += 3) {
    const double power = std::ldexp(1.0, k);
    for (const double x : {power, std::nextafter(power, 0.0), std::nextafter(power, 1e308)}) {
      for (const int digits : {15, 16, 17}) {
        std::snprintf(text, sizeof text, "%.*e", digits - 1, x);
        tokens.emplace_back(text);
      }
    }
  }
  for (int i = 0; i < 200'000; ++i) {
    const int kind = static_cast<int>(random() % 4);
    if (kind < 3) {
      double x = 0;
      if (kind == 0) {
        const std::uint64_t bits = random();
        std::memcpy(&x, &bits, sizeof x);
        if (!std::isfinite(x)) continue;
      } else {
        x = std::uniform_real_distribution<double>(-1, 1)(random) *
            std::pow(10.0, static_cast<int>(random() % 40) - 20);
      }
      if (kind == 2) {
        *std::to_chars(text, text + sizeof text, x).ptr = '\0';
      } else {
        std::snprintf(text, sizeof text, random() % 2 ? "%.*g" : "%.*e",
                      static_cast<int>(11 + random() % 7), x);
      }
      tokens.emplace_back(text);
      continue;
    }
    std::string token = random() % 2 ? "-" : "";
    const int count = 1 + static_cast<int>(random() % 20);
    std::string digits;
    for (int d = 0; d < count; ++d) digits += static_cast<char>('0' + random() % 10);
    digits[0] = static_cast<char>('1' + random() % 9);
    const int point = static_cast<int>(random() % (count + 1));
    if (point == 0) {
      token += "0." + std::string(random() % 6, '0') + digits;
    } else {
      token += digits.substr(0, point);
      if (point < count) token += "." + digits.substr(point);
    }
    if (random() % 2) token += "e" + std::to_string(static_cast<int>(random() % 100) - 50);
    tokens.push_back(token);
  }
  int mismatches = 0;
  for (const std::string& token : tokens) {
    if (written(token) != through_the_double(token) && ++mismatches <= 10) {
      ADD_FAILURE() << token << ": " << written(token) << " instead of "
                    << through_the_double(token);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace ostrel::json
