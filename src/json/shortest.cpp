#include "json/shortest.hpp"

#include <array>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <system_error>

#include "json/number.hpp"
#include "json/scan.hpp"

namespace ostrel::json {
namespace {

// GCC and clang's 128-bit integers, outside ISO C++.
__extension__ typedef unsigned __int128 u128;

// Doubles whose leading digit sits at most this many places left of the decimal point are
// written as plain decimals; larger ones switch to exponent notation.
constexpr int max_plain_integer_digits = 16;
// Plain decimals are also used down to this many zeros after the point before the first digit.
constexpr int max_plain_leading_zeros = 4;

// Significant digits that always name one double and come back from it unchanged, within the
// range of normal doubles: a token with no more than these is its own shortest form.
constexpr int exact_digits = 15;
// The decimal exponents (0.DIGITS x 10^point) for which that holds with room to spare.
constexpr int min_exact_point = -306;
constexpr int max_exact_point = 308;

// Tokens of up to this many digits, times 10^q for q within max_power, are converted exactly
// with 128-bit integers (shortest_digits).
constexpr int max_exact_digits = 17;
constexpr int max_power = 27;

// The one rounding of an IEEE double operation is what nearest_double relies on.
static_assert(std::numeric_limits<double>::is_iec559 && FLT_EVAL_METHOD == 0);

constexpr auto powers_of_5 = [] {
  std::array<u128, max_power + 2> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

char* put_zeros(char* out, int n) {
  std::memset(out, '0', static_cast<std::size_t>(n));
  return out + n;
}

// Writes 0.DIGITS x 10^point, the digits without trailing zeros, in the writer's layout.
char* lay_out(bool negative, std::string_view digits, int point, char* out) {
  if (negative) *out++ = '-';
  const int count = static_cast<int>(digits.size());
  if (point > 0 && point <= max_plain_integer_digits) {
    if (count <= point) {
      out = put(out, digits);
      out = put_zeros(out, point - count);
      return put(out, ".0");
    }
    out = put(out, digits.substr(0, static_cast<std::size_t>(point)));
    *out++ = '.';
    return put(out, digits.substr(static_cast<std::size_t>(point)));
  }
  if (point <= 0 && -point <= max_plain_leading_zeros) {
    out = put(out, "0.");
    out = put_zeros(out, -point);
    return put(out, digits);
  }
  *out++ = digits[0];
  if (count > 1) {
    *out++ = '.';
    out = put(out, digits.substr(1));
  }
  *out++ = 'e';
  return std::to_chars(out, out + 8, point - 1).ptr;
}

// The eight decimal digits of v < 10^8 as ASCII, the first in the lowest byte: v is split into
// halves of four digits, those into pairs and those into single digits, each step in all lanes
// of the word at once (x / 100 as x * 5243 >> 19 and x / 10 as x * 103 >> 10, exact for the
// values there).
std::uint64_t ascii_digits(std::uint32_t v) {
  const std::uint64_t halves = (v / 10000) | (std::uint64_t{v % 10000} << 32);
  const std::uint64_t hundreds = ((halves * 5243) >> 19) & 0x0000007F0000007F;
  const std::uint64_t pairs = hundreds | ((halves - hundreds * 100) << 16);
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000F;
  const std::uint64_t digits = tens | ((pairs - tens * 10) << 8);
  const std::uint64_t ascii = digits + 0x3030303030303030;
  return std::endian::native == std::endian::little ? ascii : std::byteswap(ascii);
}

// Writes digits x 10^exponent10 for 0 < digits < 10^19.
char* lay_out_integer(bool negative, std::uint64_t digits, int exponent10, char* out) {
  while (digits % 10 == 0) {
    digits /= 10;
    ++exponent10;
  }
  constexpr std::uint64_t e8 = 100'000'000;
  const std::uint64_t chunks[3] = {digits / (e8 * e8), digits / e8 % e8, digits % e8};
  char text[24];
  int first = -1;
  for (int i = 0; i < 3; ++i) {
    const std::uint64_t ascii = ascii_digits(static_cast<std::uint32_t>(chunks[i]));
    std::memcpy(text + std::ptrdiff_t{8} * i, &ascii, sizeof ascii);
    // The first digit that is not a leading zero.
    const std::uint64_t nonzero = ascii ^ 0x3030303030303030;
    if (first < 0 && nonzero != 0) {
      first = 8 * i + (std::endian::native == std::endian::little ? std::countr_zero(nonzero)
                                                                  : std::countl_zero(nonzero)) /
                          8;
    }
  }
  const int count = 24 - first;
  return lay_out(negative, std::string_view(text + first, static_cast<std::size_t>(count)),
                 count + exponent10, out);
}

// A number token read as decimal digits: its value is w x 10^q. `digits` counts those in w,
// trailing zeros included; the token's significant digits are [first, last) but for the
// decimal point (one byte at `point_at`, when there is one in that range).
struct Decimal {
  std::size_t length = 0;  // of the token
  bool negative = false;
  bool integral = true;  // no fraction and no exponent
  std::uint64_t w = 0;
  int digits = 0;  // 0 for a zero
  int q = 0;
  bool too_long = false;  // more than 19 significant digits: w is not set
  const char* first = nullptr;
  const char* last = nullptr;
  const char* point_at = nullptr;
};

// The value of eight ASCII digits, the first in the lowest byte.
std::uint64_t eight_digits(std::uint64_t x) {
  constexpr std::uint64_t mask = 0x000000FF000000FF;
  constexpr std::uint64_t mul1 = 100 + (std::uint64_t{1000000} << 32);
  constexpr std::uint64_t mul2 = 1 + (std::uint64_t{10000} << 32);
  x -= 0x3030303030303030;
  x = (x * 10) + (x >> 8);
  return (((x & mask) * mul1) + (((x >> 16) & mask) * mul2)) >> 32;
}

// Adds the run of digits at `p` to `w` and returns its end.
const char* read_digits(const char* p, const char* end, std::uint64_t& w) {
  while (end - p >= 8) {
    const std::uint64_t x = detail::load8(p);
    if (!detail::all_digits(x)) break;
    w = w * 100000000 + eight_digits(x);
    p += 8;
  }
  if (end - p >= 4) {
    std::uint32_t x = 0;
    std::memcpy(&x, p, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = std::byteswap(x);
    if (((x & 0xF0F0F0F0) | (((x + 0x06060606) & 0xF0F0F0F0) >> 4)) == 0x33333333) {
      x -= 0x30303030;
      x = (x * 10) + (x >> 8);
      w = w * 10000 + ((((x & 0x00FF00FF) * (1 + (100 << 16))) >> 16) & 0xFFFF);
      p += 4;
    }
  }
  while (p < end && detail::is_digit(*p)) w = w * 10 + static_cast<std::uint64_t>(*p++ - '0');
  return p;
}

Decimal read_decimal(const char* const start, const char* const end) {
  Decimal d;
  const char* p = start;
  d.negative = *p == '-';
  if (d.negative) ++p;
  // The integer part is a single 0 or starts with a nonzero digit.
  const char* integer = p;
  p = read_digits(p, end, d.w);
  int point = static_cast<int>(p - integer);
  d.first = integer;
  int leading_zeros = *integer == '0' ? 1 : 0;
  if (p < end && *p == '.') {
    d.integral = false;
    d.point_at = p;
    const char* fraction = ++p;
    if (leading_zeros != 0) {
      while (p < end && *p == '0') ++p;
      leading_zeros += static_cast<int>(p - fraction);
      d.first = p;
    }
    p = read_digits(p, end, d.w);
  } else if (leading_zeros != 0) {
    d.first = p;
  }
  d.last = p;
  d.digits = static_cast<int>(d.last - d.first) - (d.point_at != nullptr && d.point_at >= d.first);
  point -= leading_zeros;
  int exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    d.integral = false;
    ++p;
    bool negative_exponent = false;
    if (*p == '+' || *p == '-') negative_exponent = *p++ == '-';
    for (; p < end && detail::is_digit(*p); ++p) {
      // Anything this far out is beyond every double; stop before it overflows.
      if (exponent < 100'000) exponent = exponent * 10 + (*p - '0');
    }
    if (negative_exponent) exponent = -exponent;
  }
  d.length = static_cast<std::size_t>(p - start);
  // w has overflowed beyond 19 digits.
  d.too_long = d.digits > 19;
  d.q = point + exponent - d.digits;
  return d;
}

// The token's significant digits without the decimal point and trailing zeros.
std::string_view significant_digits(const Decimal& d, char* buffer) {
  std::size_t n = 0;
  for (const char* p = d.first; p < d.last; ++p) {
    if (p != d.point_at) buffer[n++] = *p;
  }
  while (buffer[n - 1] == '0') --n;
  return std::string_view(buffer, n);
}

// floor(x * 2^shift) for a shift of either sign, and whether nothing was cut off.
std::uint64_t shifted(u128 x, int shift, bool& exact) {
  if (shift >= 0) return static_cast<std::uint64_t>(x << shift);
  const int right = -shift;
  if (right >= 128) {
    exact = exact && x == 0;
    return 0;
  }
  exact = exact && (x & ((u128{1} << right) - 1)) == 0;
  return static_cast<std::uint64_t>(x >> right);
}

// floor(x * 2^e2 / 10^e10) for e10 >= 0, and whether it is exact. The callers keep every
// intermediate value within 128 bits and the result within 64.
std::uint64_t scaled(std::uint64_t x, int e2, int e10, bool& exact) {
  // x * 2^e2 / (2^e10 * 5^e10): first the power of two, then the power of five.
  const auto five = static_cast<std::uint64_t>(powers_of_5[static_cast<std::size_t>(e10)]);
  const int shift = e2 - e10;
  u128 n = 0;
  if (shift >= 0) {
    n = u128{x} << shift;
  } else {
    n = shift <= -64 ? 0 : x >> -shift;
    exact = shift > -64 && (x & ((std::uint64_t{1} << -shift) - 1)) == 0;
  }
  exact = exact && n % five == 0;
  return static_cast<std::uint64_t>(n / five);
}

// Powers of ten that doubles hold exactly.
constexpr auto exact_powers_of_10 = [] {
  std::array<double, 23> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// The double nearest to w x 10^q (ties to even) as m x 2^e with 2^52 <= m < 2^53, for
// |q| <= max_power and 0 < w < 10^19.
void nearest_double(std::uint64_t w, int q, std::uint64_t& m, int& e) {
  // Both factors exact, the one multiplication or division rounds as wanted.
  if (w <= std::uint64_t{1} << 53 && q >= -22 && q <= 22) {
    const auto x = static_cast<double>(w);
    const double v = q >= 0 ? x * exact_powers_of_10[static_cast<std::size_t>(q)]
                            : x / exact_powers_of_10[static_cast<std::size_t>(-q)];
    const auto bits = std::bit_cast<std::uint64_t>(v);
    m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    e = static_cast<int>(bits >> 52) - 1075;
    return;
  }
  u128 n = 0;
  bool sticky = false;  // something nonzero lies below n
  if (q >= 0) {
    n = u128{w} * powers_of_5[static_cast<std::size_t>(q)];
    e = q;
  } else {
    const int shift = 127 - static_cast<int>(std::bit_width(w));
    const u128 numerator = u128{w} << shift;
    const u128 five = powers_of_5[static_cast<std::size_t>(-q)];
    n = numerator / five;
    sticky = numerator % five != 0;
    e = q - shift;
  }
  const int width = 128 - (static_cast<std::uint64_t>(n >> 64) != 0
                               ? std::countl_zero(static_cast<std::uint64_t>(n >> 64))
                               : 64 + std::countl_zero(static_cast<std::uint64_t>(n)));
  const int drop = width - 53;
  if (drop <= 0) {
    m = static_cast<std::uint64_t>(n) << -drop;
    e += drop;
    return;
  }
  m = static_cast<std::uint64_t>(n >> drop);
  const u128 rest = n & ((u128{1} << drop) - 1);
  const u128 half = u128{1} << (drop - 1);
  if (rest > half || (rest == half && (sticky || (m & 1) != 0))) ++m;
  e += drop;
  if (m == std::uint64_t{1} << 53) {
    m >>= 1;
    ++e;
  }
}

// The shortest digits of the double nearest to w x 10^q, closest to it among the shortest,
// as digits x 10^exponent10: the interval of decimals that read as the double is bounded
// exactly in integers and narrowed digit by digit.
void shortest_digits(std::uint64_t w, int q, std::uint64_t& digits, int& exponent10) {
  std::uint64_t m = 0;
  int e = 0;
  nearest_double(w, q, m, e);
  const bool accept_bounds = (m & 1) == 0;
  // The interval around m x 2^e, in quarters of its last place: the gap below is half as wide
  // when m is the first mantissa of its binade.
  const std::uint64_t mv = 4 * m;
  const std::uint64_t mp = mv + 2;
  const std::uint64_t mm = mv - (m == std::uint64_t{1} << 52 ? 1 : 2);
  // At one place below the token's last digit, so that at least one digit goes.
  const int e10 = q - 1;
  bool vr_exact = true;
  bool vp_exact = true;
  bool vm_exact = true;
  std::uint64_t vr = 0;
  std::uint64_t vp = 0;
  std::uint64_t vm = 0;
  if (e10 < 0) {
    // One multiplication for all three: x * 10^-e10 * 2^(e-2) = x * 5^-e10 * 2^(e-2-e10).
    const u128 five = powers_of_5[static_cast<std::size_t>(-e10)];
    const u128 r = u128{mv} * five;
    const int shift = e - 2 - e10;
    vr = shifted(r, shift, vr_exact);
    vp = shifted(r + 2 * five, shift, vp_exact);
    vm = shifted(r - (mv - mm) * five, shift, vm_exact);
  } else {
    vr = scaled(mv, e - 2, e10, vr_exact);
    vp = scaled(mp, e - 2, e10, vp_exact);
    vm = scaled(mm, e - 2, e10, vm_exact);
  }
  bool vm_is_trailing_zeros = accept_bounds && vm_exact;
  bool vr_is_trailing_zeros = vr_exact;
  if (!accept_bounds && vp_exact) --vp;

  int removed = 0;
  std::uint64_t last_removed_digit = 0;
  // Takes the last digit off all three, noting whether what vr lost was all zeros.
  const auto remove_digit = [&] {
    vr_is_trailing_zeros = vr_is_trailing_zeros && last_removed_digit == 0;
    last_removed_digit = vr % 10;
    vr /= 10;
    vp /= 10;
    vm /= 10;
    ++removed;
  };
  // While the interval holds a candidate with one digit less.
  while (vp / 10 > vm / 10) {
    vm_is_trailing_zeros = vm_is_trailing_zeros && vm % 10 == 0;
    remove_digit();
  }
  // The lower bound itself, when it is a candidate, may have fewer digits still.
  if (vm_is_trailing_zeros) {
    while (vm % 10 == 0) remove_digit();
  }
  // Exactly half way between two candidates: the even one.
  if (vr_is_trailing_zeros && last_removed_digit == 5 && vr % 2 == 0) last_removed_digit = 4;
  const bool below_interval = vr == vm && (!accept_bounds || !vm_is_trailing_zeros);
  digits = vr + ((below_interval || last_removed_digit >= 5) ? 1 : 0);
  exponent10 = e10 + removed;
}

}  // namespace

char* write_double(double d, char* out) noexcept {
  if (!std::isfinite(d)) return put(out, "null");
  const bool negative = std::signbit(d);
  // Shortest round-trip digits, as "D[.DDD]e[+-]XX".
  char text[32];
  const auto end =
      std::to_chars(text, text + sizeof text, std::fabs(d), std::chars_format::scientific).ptr;
  const std::string_view scientific(text, static_cast<std::size_t>(end - text));
  const std::size_t e = scientific.find('e');
  char digits[24];
  digits[0] = scientific[0];
  std::size_t count = 1;
  if (e > 1) {
    std::memcpy(digits + 1, scientific.data() + 2, e - 2);
    count += e - 2;
  }
  int exponent = 0;
  const char* exponent_start = scientific.data() + e + 1 + (scientific[e + 1] == '+' ? 1 : 0);
  std::from_chars(exponent_start, end, exponent);
  return lay_out(negative, std::string_view(digits, count), exponent + 1, out);
}

WrittenNumber write_number(std::string_view text, char* out) noexcept {
  const Decimal d = read_decimal(text.data(), text.data() + text.size());
  const std::string_view token = text.substr(0, d.length);
  // An integer held as one: up to 18 digits always are, longer ones when they fit 64 bits.
  if (d.integral && token != "-0" && (d.digits <= 18 || is_exact_integer(token))) {
    std::memcpy(out, token.data(), token.size());
    return {d.length, out + token.size()};
  }
  if (!d.too_long) {
    if (d.digits == 0) return {d.length, put(out, d.negative ? "-0.0" : "0.0")};
    const int point = d.q + d.digits;
    if (d.digits <= exact_digits && point >= min_exact_point && point <= max_exact_point) {
      char buffer[exact_digits];
      return {d.length, lay_out(d.negative, significant_digits(d, buffer), point, out)};
    }
    if (d.digits <= max_exact_digits && d.q >= -max_power && d.q <= max_power) {
      std::uint64_t digits = 0;
      int exponent10 = 0;
      shortest_digits(d.w, d.q, digits, exponent10);
      return {d.length, lay_out_integer(d.negative, digits, exponent10, out)};
    }
  }
  const auto number = read_number(token);
  if (!number) return {d.length, write_double(d.negative ? -HUGE_VAL : HUGE_VAL, out)};
  switch (number->kind) {
    case Kind::unsigned_integer:
      return {d.length, write_double(static_cast<double>(number->unsigned_value), out)};
    case Kind::signed_integer:
      return {d.length, write_double(static_cast<double>(number->signed_value), out)};
    default:
      return {d.length, write_double(number->floating_value, out)};
  }
}

}  // namespace ostrel::json
