#include "json/reader.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "json/number.hpp"
#include "json/scan.hpp"
#include "json/validate.hpp"
#include "util/huge_pages.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ostrel::json {

std::string ParseError::to_string() const {
  if (line == 0) return what;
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
constexpr std::string_view control_character =
    "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view out_of_memory = "out of memory";
constexpr std::string_view too_large = "document too large";

// Positions and store offsets are 32-bit (see layout.hpp); the store of unescaped strings is at
// most 5/4 of the text, so the text stays below 3 GiB.
constexpr std::size_t max_text_size = std::size_t{3} << 30;

using detail::is_digit;

// Numbers whose first significant digit stands this many places before the point (1e308 and
// up) may be too large for a double; those further out always are.
constexpr long max_point = 309;

// Reads one JSON text into a document's index (layout.hpp), checking it on the way.
class Reader {
 public:
  explicit Reader(detail::DocumentData& data) : data_(data), in_(data.text) {}

  /// False when the text is not exactly one JSON value; error() then says why and where.
  bool run() {
    if (!parse_value(Place::element)) return false;
    skip_white_space();
    if (!at_end()) return fail("trailing characters", pos_);
    return true;
  }

  ParseError error() const {
    std::size_t read = std::min(fault_at_ + 1, in_.size());
    std::string_view seen = in_.substr(0, read);
    std::size_t line = 1 + static_cast<std::size_t>(std::count(seen.begin(), seen.end(), '\n'));
    std::size_t last_newline = seen.rfind('\n');
    std::size_t line_start = last_newline == std::string_view::npos ? 0 : last_newline + 1;
    return ParseError{std::string(fault_), line, read - line_start};
  }

 private:
  // Where a value stands: an array element (or the top-level value) always has its words; a
  // member's value of a single word has none (see layout.hpp).
  enum class Place { element, member };

  bool at_end() const { return pos_ >= in_.size(); }

  void skip_white_space() {
    while (pos_ < in_.size() && detail::DocumentData::is_space(in_[pos_])) ++pos_;
  }

  // Records the fault found at byte `at` (the input size for end of input).
  bool fail(std::string_view what, std::size_t at) {
    fault_ = what;
    fault_at_ = at;
    return false;
  }

  bool fail_at_end(std::string_view what) { return fail(what, in_.size()); }

  void push(std::size_t word) { data_.tape.push_back(static_cast<std::uint32_t>(word)); }

  void push_scalar(std::size_t start, Place place) {
    if (place == Place::element) push(start);
  }

  bool parse_value(Place place) {
    skip_white_space();
    if (at_end()) return fail_at_end(eof_in_value);
    switch (in_[pos_]) {
      case '"':
        return parse_string(place);
      case '[':
        return parse_array();
      case '{':
        return parse_object();
      case 't':
        return parse_literal("true", place);
      case 'f':
        return parse_literal("false", place);
      case 'n':
        return parse_literal("null", place);
      default:
        if (in_[pos_] == '-' || is_digit(in_[pos_])) return parse_number(place);
        return fail("expected value", pos_);
    }
  }

  bool parse_literal(std::string_view word, Place place) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      if (pos_ + i >= in_.size()) return fail_at_end(eof_in_value);
      if (in_[pos_ + i] != word[i]) return fail("expected ident", pos_ + i);
    }
    push_scalar(pos_, place);
    pos_ += word.size();
    return true;
  }

  // Consumes `[` or `{`, counts one more level of nesting and writes the container's two
  // words, the count to be filled in by close_container; `head` is the first word's index.
  bool open_container(std::size_t& head) {
    if (depth_ == max_nesting_depth) return fail("recursion limit exceeded", pos_);
    ++depth_;
    head = data_.tape.size();
    push(pos_);
    push(0);
    ++pos_;
    return true;
  }

  // Consumes `]` or `}` and records how many words the container's content has.
  void close_container(std::size_t head) {
    ++pos_;
    --depth_;
    data_.tape[head + 1] = static_cast<std::uint32_t>(data_.tape.size() - head - 2);
  }

  bool parse_array() {
    std::size_t head = 0;
    if (!open_container(head)) return false;
    skip_white_space();
    if (at_end()) return fail_at_end(eof_in_list);
    if (in_[pos_] != ']') {
      for (;;) {
        if (!parse_value(Place::element)) return false;
        skip_white_space();
        if (at_end()) return fail_at_end(eof_in_list);
        if (in_[pos_] == ']') break;
        if (in_[pos_] != ',') return fail("expected `,` or `]`", pos_);
        ++pos_;
        skip_white_space();
        if (!at_end() && in_[pos_] == ']') return fail("trailing comma", pos_);
      }
    }
    close_container(head);
    return true;
  }

  bool parse_object() {
    std::size_t head = 0;
    if (!open_container(head)) return false;
    skip_white_space();
    if (at_end()) return fail_at_end(eof_in_object);
    if (in_[pos_] != '}') {
      for (;;) {
        if (in_[pos_] != '"') return fail("key must be a string", pos_);
        if (!parse_string(Place::element)) return false;
        skip_white_space();
        if (at_end()) return fail_at_end(eof_in_object);
        if (in_[pos_] != ':') return fail("expected `:`", pos_);
        ++pos_;
        // Every member is kept; readers take the last of a repeated key.
        if (!parse_value(Place::member)) return false;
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
    close_container(head);
    return true;
  }

  // Steps over ASCII other than the quote, the backslash and the control characters.
  void skip_plain_bytes() {
    pos_ += detail::plain_run<detail::Plain::ascii>(in_.data() + pos_, in_.data() + in_.size());
  }

  // Reads a string from its opening quote through its closing quote. One without escapes is
  // left in the text; the first backslash hands over to parse_escaped_rest.
  bool parse_string(Place place) {
    const std::size_t start = pos_++;
    for (;;) {
      skip_plain_bytes();
      if (at_end()) return fail_at_end(eof_in_string);
      const auto b = static_cast<unsigned char>(in_[pos_]);
      if (b == '"') {
        ++pos_;
        push_scalar(start, place);
        return true;
      }
      if (b == '\\') return parse_escaped_rest(start);
      if (b < 0x20) return fail(control_character, pos_);
      // Text that is not ASCII mostly comes in runs of such characters.
      do {
        if (!step_over_utf8()) return false;
      } while (!at_end() && static_cast<unsigned char>(in_[pos_]) >= 0x80);
    }
  }

  // Reads the rest of the string that starts at `start` from its first backslash on, and
  // stores its unescaped form. Its words are kept wherever it stands.
  bool parse_escaped_rest(std::size_t start) {
    std::string& out = data_.strings;
    const std::size_t entry = out.size();
    std::uint32_t length = 0;
    out.append(sizeof length, '\0');
    out.append(in_.substr(start + 1, pos_ - start - 1));
    while (in_[pos_] != '"') {
      const std::size_t from = pos_;
      const auto b = static_cast<unsigned char>(in_[pos_]);
      if (b == '\\') {
        ++pos_;
        if (!parse_escape(out)) return false;
      } else if (b < 0x20) {
        return fail(control_character, pos_);
      } else if (!step_over_utf8()) {
        return false;
      } else {
        out.append(in_.substr(from, pos_ - from));
      }
      const std::size_t run = pos_;
      skip_plain_bytes();
      out.append(in_.substr(run, pos_ - run));
      if (at_end()) return fail_at_end(eof_in_string);
    }
    ++pos_;
    length = static_cast<std::uint32_t>(out.size() - entry - sizeof length);
    std::memcpy(out.data() + entry, &length, sizeof length);
    data_.bytes[start] = detail::kEscapedQuote;
    push(start);
    push(entry);
    return true;
  }

  // Steps over one multi-byte UTF-8 sequence, rejecting overlong forms, encoded surrogates
  // and code points above U+10FFFF.
  bool step_over_utf8() {
    const utf8::Decoded decoded = utf8::decode(in_, pos_);
    if (decoded.valid) {
      pos_ += decoded.length;
      return true;
    }
    // A byte that cannot start a sequence is the fault itself; otherwise the fault is the
    // first byte that does not continue the sequence.
    const auto lead = static_cast<unsigned char>(in_[pos_]);
    const std::size_t at = lead >= 0xC2 && lead <= 0xF4 ? pos_ + decoded.length : pos_;
    if (at >= in_.size()) return fail_at_end(eof_in_string);
    return fail(invalid_code_point, at);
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
    pos_ += detail::digit_run(in_.data() + pos_, in_.data() + in_.size());
    return true;
  }

  // Checks a number's form and range; its value is read from the text when asked for.
  bool parse_number(Place place) {
    const std::size_t start = pos_;
    if (in_[pos_] == '-') ++pos_;
    const std::size_t integer = pos_;
    if (!at_end() && in_[pos_] == '0') {
      ++pos_;
      if (!at_end() && is_digit(in_[pos_])) return fail(invalid_number, pos_);
    } else if (!expect_digits()) {
      return false;
    }
    // The value is below 10^point; nothing but zeros has been read while `zero` holds.
    long point = static_cast<long>(pos_ - integer);
    bool zero = in_[integer] == '0';
    if (!at_end() && in_[pos_] == '.') {
      const std::size_t fraction = ++pos_;
      if (!expect_digits()) return false;
      if (zero) {
        const std::size_t nonzero = in_.find_first_not_of('0', fraction);
        zero = nonzero >= pos_;
        point = -static_cast<long>(nonzero - fraction);
      }
    }
    if (!at_end() && (in_[pos_] == 'e' || in_[pos_] == 'E')) {
      ++pos_;
      bool negative = false;
      if (!at_end() && (in_[pos_] == '+' || in_[pos_] == '-')) negative = in_[pos_++] == '-';
      const std::size_t digits = pos_;
      if (!expect_digits()) return false;
      long exponent = 0;
      for (std::size_t i = digits; i < pos_; ++i) {
        // Saturates: anything this far out is decided by the sign alone.
        if (exponent < 1'000'000'000) exponent = exponent * 10 + (in_[i] - '0');
      }
      point += negative ? -exponent : exponent;
    }
    // Below 10^308 a number always fits a double; from 10^309 on it never does.
    if (!zero && point >= max_point &&
        (point > max_point || !read_number(in_.substr(start, pos_ - start)))) {
      return fail("number out of range", pos_ - 1);
    }
    push_scalar(start, place);
    return true;
  }

  detail::DocumentData& data_;
  std::string_view in_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string_view fault_;
  std::size_t fault_at_ = 0;
};

// With assertions on, every index is checked against its text as soon as it is made.
void check_index([[maybe_unused]] const detail::DocumentData& data) {
#ifndef NDEBUG
  if (const std::string fault = index_fault(data); !fault.empty()) {
    std::fprintf(stderr, "json: the reader made a broken index: %s\n", fault.c_str());
    std::abort();
  }
#endif
}

}  // namespace

namespace {

template <typename Text>
std::expected<Document, ParseError> parse_taken(Text text) {
  if (text.size() >= max_text_size) return std::unexpected(ParseError{std::string(too_large)});
  try {
    auto data = std::make_unique<detail::DocumentData>(std::move(text));
    Reader reader(*data);
    if (!reader.run()) return std::unexpected(reader.error());
    check_index(*data);
    return Document(std::move(data));
  } catch (const std::bad_alloc&) {
    return std::unexpected(ParseError{std::string(out_of_memory)});
  }
}

}  // namespace

std::expected<Document, ParseError> parse_owned(std::string text) {
  return parse_taken(std::move(text));
}

std::expected<Document, ParseError> parse_owned(ReservedBuffer text) {
  if (text.data() == nullptr) return parse_taken(std::string());
  return parse_taken(std::move(text));
}

std::expected<Document, ParseError> parse(std::string_view bytes) {
  if (bytes.size() >= max_text_size) return std::unexpected(ParseError{std::string(too_large)});
  try {
    std::string text;
    reserve_with_huge_pages(text, bytes.size());
    text.append(bytes);
    return parse_owned(std::move(text));
  } catch (const std::bad_alloc&) {
    return std::unexpected(ParseError{std::string(out_of_memory)});
  }
}

}  // namespace ostrel::json
