#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace ostrel::json {

namespace {

// Doubles whose leading digit sits at most this many places left of the decimal point are
// written as plain decimals; larger ones switch to exponent notation.
constexpr int max_plain_integer_digits = 16;
// Plain decimals are also used down to this many zeros after the point before the first digit.
constexpr int max_plain_leading_zeros = 4;

template <class Number>
void append_integer(std::string& out, Number n) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.append(buffer, result.ptr);
}

// Writes the shortest digits that read back as the same double.
void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (std::signbit(d)) {
    out += '-';
    d = -d;
  }
  // Shortest round-trip digits, as "D[.DDD]e[+-]XX".
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t e = scientific.find('e');
  std::string digits(1, scientific[0]);
  if (e > 1) digits.append(scientific.substr(2, e - 2));
  int exponent = 0;
  std::size_t exponent_start = e + 1 + (scientific[e + 1] == '+' ? 1 : 0);
  std::from_chars(scientific.data() + exponent_start, scientific.data() + scientific.size(),
                  exponent);

  // The value is 0.DIGITS × 10^point.
  int point = exponent + 1;
  int count = static_cast<int>(digits.size());
  if (point > 0 && point <= max_plain_integer_digits) {
    if (count <= point) {
      out += digits;
      out.append(static_cast<std::size_t>(point - count), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    }
  } else if (point <= 0 && -point <= max_plain_leading_zeros) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (count > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    append_integer(out, point - 1);
  }
}

void append_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b != '"' && b != '\\') continue;
    out.append(text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[b >> 4];
        out += hex[b & 0xF];
    }
  }
  out.append(text.substr(run_start));
  out += '"';
}

class Writer {
 public:
  explicit Writer(bool pretty) : pretty_(pretty) {}

  std::string take() { return std::move(out_); }

  void write(const Value& value, int level) {
    switch (value.kind()) {
      case Value::Kind::null:
        out_ += "null";
        break;
      case Value::Kind::boolean:
        out_ += *value.as_bool() ? "true" : "false";
        break;
      case Value::Kind::unsigned_integer:
        append_integer(out_, *value.as_uint64());
        break;
      case Value::Kind::signed_integer:
        append_integer(out_, *value.as_int64());
        break;
      case Value::Kind::floating:
        append_double(out_, *value.as_double());
        break;
      case Value::Kind::string:
        append_string(out_, *value.as_string());
        break;
      case Value::Kind::array:
        write_array(*value.as_array(), level);
        break;
      case Value::Kind::object:
        write_object(*value.as_object(), level);
        break;
    }
  }

 private:
  void write_array(const Array& items, int level) {
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (const Value& item : items) {
      if (!first) out_ += ',';
      first = false;
      line_break(level + 1);
      write(item, level + 1);
    }
    line_break(level);
    out_ += ']';
  }

  void write_object(const Object& members, int level) {
    if (members.empty()) {
      out_ += "{}";
      return;
    }
    out_ += '{';
    bool first = true;
    for (const auto& [key, member] : members) {
      if (!first) out_ += ',';
      first = false;
      line_break(level + 1);
      append_string(out_, key);
      out_ += pretty_ ? ": " : ":";
      write(member, level + 1);
    }
    line_break(level);
    out_ += '}';
  }

  void line_break(int level) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(level) * 2, ' ');
  }

  bool pretty_;
  std::string out_;
};

std::string write(const Value& value, bool pretty) {
  Writer writer(pretty);
  writer.write(value, 0);
  return writer.take();
}

}  // namespace

std::string write_compact(const Value& value) { return write(value, false); }

std::string write_pretty(const Value& value) { return write(value, true); }

}  // namespace ostrel::json
