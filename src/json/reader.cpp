#include "json/reader.hpp"

#include "util/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace ostrel::json {

std::string ParseError::to_string() const {
  return what + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

namespace {

constexpr std::string_view eof_in_value = "EOF while parsing a value";
constexpr std::string_view eof_in_list = "EOF while parsing a list";
constexpr std::string_view eof_in_object = "EOF while parsing an object";
constexpr std::string_view eof_in_string = "EOF while parsing a string";
constexpr std::string_view invalid_number = "invalid number";
constexpr std::string_view invalid_escape = "invalid escape";
constexpr std::string_view invalid_code_point = "invalid unicode code point";
constexpr std::string_view lone_surrogate = "lone leading surrogate in hex escape";
constexpr std::string_view missing_low_surrogate = "unexpected end of hex escape";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For a well-formed number token that does not fit a double: true when it is too large, false
// when it is too close to zero.
bool overflows(std::string_view token) {
  std::size_t i = token.front() == '-' ? 1 : 0;
  std::int64_t integer_digits = 0;
  std::int64_t digit_index = 0;
  std::int64_t first_nonzero = -1;
  bool in_fraction = false;
  for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
    if (token[i] == '.') {
      in_fraction = true;
      continue;
    }
    if (!in_fraction) ++integer_digits;
    if (first_nonzero < 0 && token[i] != '0') first_nonzero = digit_index;
    ++digit_index;
  }
  std::int64_t exponent = 0;
  bool negative_exponent = false;
  if (i < token.size()) {
    ++i;
    if (token[i] == '+' || token[i] == '-') negative_exponent = token[i++] == '-';
    for (; i < token.size(); ++i) {
      // Saturate: anything this far out is decided by the sign alone.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (token[i] - '0');
    }
  }
  if (negative_exponent) exponent = -exponent;
  return integer_digits - 1 - first_nonzero + exponent > 0;
}

class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  std::expected<Value, ParseError> run() {
    Value result;
    if (!parse_value(result)) return std::unexpected(error());
    skip_white_space();
    if (!at_end()) {
      fail("trailing characters", pos_);
      return std::unexpected(error());
    }
    return result;
  }

 private:
  bool at_end() const { return pos_ >= in_.size(); }

  void skip_white_space() {
    while (pos_ < in_.size()) {
      char c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  // Records the fault found at byte `at` (the input size for end of input).
  bool fail(std::string_view what, std::size_t at) {
    fault_ = what;
    fault_at_ = at;
    return false;
  }

  bool fail_at_end(std::string_view what) { return fail(what, in_.size()); }

  ParseError error() const {
    std::size_t read = std::min(fault_at_ + 1, in_.size());
    std::string_view seen = in_.substr(0, read);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(seen.begin(), seen.end(), '\n'));
    std::size_t last_newline = seen.rfind('\n');
    std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    return ParseError{std::string(fault_), line, read - line_start};
  }

  bool parse_value(Value& out) {
    skip_white_space();
    if (at_end()) return fail_at_end(eof_in_value);
    switch (in_[pos_]) {
      case '"': {
        ++pos_;
        std::string text;
        if (!parse_string_body(text)) return false;
        out = Value(std::move(text));
        return true;
      }
      case '[':
        return parse_array(out);
      case '{':
        return parse_object(out);
      case 't':
        return parse_literal("true", Value(true), out);
      case 'f':
        return parse_literal("false", Value(false), out);
      case 'n':
        return parse_literal("null", Value(nullptr), out);
      default:
        if (in_[pos_] == '-' || is_digit(in_[pos_])) return parse_number(out);
        return fail("expected value", pos_);
    }
  }

  bool parse_literal(std::string_view word, Value literal, Value& out) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (pos_ + i >= in_.size()) return fail_at_end(eof_in_value);
      if (in_[pos_ + i] != word[i]) return fail("expected ident", pos_ + i);
    }
    pos_ += word.size();
    out = std::move(literal);
    return true;
  }

  // Consumes `[` or `{` and counts one more level of nesting.
  bool open_container() {
    if (depth_ == max_nesting_depth) return fail("recursion limit exceeded", pos_);
    ++depth_;
    ++pos_;
    return true;
  }

  bool parse_array(Value& out) {
    if (!open_container()) return false;
    Array items;
    skip_white_space();
    if (at_end()) return fail_at_end(eof_in_list);
    if (in_[pos_] != ']') {
      for (;;) {
        items.emplace_back();
        if (!parse_value(items.back())) return false;
        skip_white_space();
        if (at_end()) return fail_at_end(eof_in_list);
        if (in_[pos_] == ']') break;
        if (in_[pos_] != ',') return fail("expected `,` or `]`", pos_);
        ++pos_;
        skip_white_space();
        if (!at_end() && in_[pos_] == ']') return fail("trailing comma", pos_);
      }
    }
    ++pos_;
    --depth_;
    out = Value(std::move(items));
    return true;
  }

  bool parse_object(Value& out) {
    if (!open_container()) return false;
    Object members;
    skip_white_space();
    if (at_end()) return fail_at_end(eof_in_object);
    if (in_[pos_] != '}') {
      for (;;) {
        if (in_[pos_] != '"') return fail("key must be a string", pos_);
        ++pos_;
        std::string key;
        if (!parse_string_body(key)) return false;
        skip_white_space();
        if (at_end()) return fail_at_end(eof_in_object);
        if (in_[pos_] != ':') return fail("expected `:`", pos_);
        ++pos_;
        Value member;
        if (!parse_value(member)) return false;
        // A repeated key keeps its last value.
        members.insert_or_assign(std::move(key), std::move(member));
        skip_white_space();
        if (at_end()) return fail_at_end(eof_in_object);
        if (in_[pos_] == '}') break;
        if (in_[pos_] != ',') return fail("expected `,` or `}`", pos_);
        ++pos_;
        skip_white_space();
        if (at_end()) return fail_at_end(eof_in_value);
        if (in_[pos_] == '}') return fail("trailing comma", pos_);
      }
    }
    ++pos_;
    --depth_;
    out = Value(std::move(members));
    return true;
  }

  // Reads the rest of a string whose opening quote is consumed, through the closing quote.
  bool parse_string_body(std::string& out) {
    for (;;) {
      std::size_t start = pos_;
      while (pos_ < in_.size()) {
        auto b = static_cast<unsigned char>(in_[pos_]);
        if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
        ++pos_;
      }
      out.append(in_.substr(start, pos_ - start));
      if (at_end()) return fail_at_end(eof_in_string);
      auto b = static_cast<unsigned char>(in_[pos_]);
      if (b == '"') {
        ++pos_;
        return true;
      }
      if (b == '\\') {
        ++pos_;
        if (!parse_escape(out)) return false;
      } else if (b < 0x20) {
        return fail("control character (\\u0000-\\u001F) found while parsing a string", pos_);
      } else if (!copy_utf8_sequence(out)) {
        return false;
      }
    }
  }

  // Copies one multi-byte UTF-8 sequence, rejecting overlong forms, encoded surrogates and
  // code points above U+10FFFF.
  bool copy_utf8_sequence(std::string& out) {
    auto lead = static_cast<unsigned char>(in_[pos_]);
    std::size_t length = 0;
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_min = 0xA0;
      if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_min = 0x90;
      if (lead == 0xF4) second_max = 0x8F;
    } else {
      return fail(invalid_code_point, pos_);
    }
    for (std::size_t i = 1; i < length; ++i) {
      if (pos_ + i >= in_.size()) return fail_at_end(eof_in_string);
      auto b = static_cast<unsigned char>(in_[pos_ + i]);
      unsigned char min = i == 1 ? second_min : 0x80;
      unsigned char max = i == 1 ? second_max : 0xBF;
      if (b < min || b > max) return fail(invalid_code_point, pos_ + i);
    }
    out.append(in_.substr(pos_, length));
    pos_ += length;
    return true;
  }

  // Reads the escape after a consumed backslash.
  bool parse_escape(std::string& out) {
    if (at_end()) return fail_at_end(eof_in_string);
    char c = in_[pos_++];
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return parse_unicode_escape(out);
      default:
        return fail(invalid_escape, pos_ - 1);
    }
  }

  // Reads the four hex digits after `\u`, and the second half when they start a surrogate pair.
  bool parse_unicode_escape(std::string& out) {
    std::uint32_t code_point = 0;
    if (!parse_hex4(code_point)) return false;
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) return fail(lone_surrogate, pos_ - 1);
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      for (char expected : {'\\', 'u'}) {
        if (at_end()) return fail_at_end(eof_in_string);
        if (in_[pos_] != expected) return fail(missing_low_surrogate, pos_);
        ++pos_;
      }
      std::uint32_t low = 0;
      if (!parse_hex4(low)) return false;
      if (low < 0xDC00 || low > 0xDFFF) return fail(lone_surrogate, pos_ - 1);
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append(out, code_point);
    return true;
  }

  bool parse_hex4(std::uint32_t& out) {
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail_at_end(eof_in_string);
      int digit = hex_digit_value(in_[pos_]);
      if (digit < 0) return fail(invalid_escape, pos_);
      out = out * 16 + static_cast<std::uint32_t>(digit);
      ++pos_;
    }
    return true;
  }

  // Advances over a run of digits; fails unless there is at least one.
  bool expect_digits() {
    if (at_end()) return fail_at_end(eof_in_value);
    if (!is_digit(in_[pos_])) return fail(invalid_number, pos_);
    while (pos_ < in_.size() && is_digit(in_[pos_])) ++pos_;
    return true;
  }

  bool parse_number(Value& out) {
    std::size_t start = pos_;
    bool negative = in_[pos_] == '-';
    if (negative) ++pos_;
    if (!at_end() && in_[pos_] == '0') {
      ++pos_;
      if (!at_end() && is_digit(in_[pos_])) return fail(invalid_number, pos_);
    } else if (!expect_digits()) {
      return false;
    }
    bool integral = true;
    if (!at_end() && in_[pos_] == '.') {
      integral = false;
      ++pos_;
      if (!expect_digits()) return false;
    }
    if (!at_end() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      integral = false;
      ++pos_;
      if (!at_end() && (in_[pos_] == '+' || in_[pos_] == '-')) ++pos_;
      if (!expect_digits()) return false;
    }
    std::string_view token = in_.substr(start, pos_ - start);
    const char* first = token.data();
    const char* last = token.data() + token.size();

    if (integral && token != "-0") {
      if (negative) {
        std::int64_t i = 0;
        if (std::from_chars(first, last, i).ec == std::errc()) {
          out = Value(i);
          return true;
        }
      } else {
        std::uint64_t u = 0;
        if (std::from_chars(first, last, u).ec == std::errc()) {
          out = Value(u);
          return true;
        }
      }
      // Too wide for 64 bits: held as a double below.
    }
    double d = 0;
    if (std::from_chars(first, last, d).ec == std::errc::result_out_of_range) {
      if (overflows(token)) return fail("number out of range", pos_ - 1);
      d = negative ? -0.0 : 0.0;
    }
    out = Value(d);
    return true;
  }

  std::string_view in_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string_view fault_;
  std::size_t fault_at_ = 0;
};

}  // namespace

std::expected<Value, ParseError> parse(std::string_view bytes) { return Parser(bytes).run(); }

}  // namespace ostrel::json
