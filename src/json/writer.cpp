#include "json/writer.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <deque>
#include <new>
#include <string_view>
#include <vector>

namespace ostrel::json {

namespace {

// Doubles whose leading digit sits at most this many places left of the decimal point are
// written as plain decimals; larger ones switch to exponent notation.
constexpr int max_plain_integer_digits = 16;
// Plain decimals are also used down to this many zeros after the point before the first digit.
constexpr int max_plain_leading_zeros = 4;

// Text handed to a sink at a time.
constexpr std::size_t piece_size = 256 * 1024;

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

// Bytes that a string may hold as they are: all but the quote, the backslash and the controls.
constexpr auto unescaped_bytes = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x100; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}();

void append_escape(std::string& out, unsigned char b) {
  static constexpr char hex[] = "0123456789abcdef";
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

void append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (unescaped_bytes[b]) continue;
    out.append(text.substr(run_start, i - run_start));
    append_escape(out, b);
    run_start = i + 1;
  }
  out.append(text.substr(run_start));
  out += '"';
}

// The text being written, and where it goes: kept whole, or handed to a sink piece by piece.
class TextOut {
 public:
  TextOut(bool pretty, const TextSink* sink) : pretty_(pretty), sink_(sink) {
    if (sink_ != nullptr) text_.reserve(piece_size + piece_size / 4);
  }

  std::string& text() { return text_; }

  void line_break(int level) {
    if (!pretty_) return;
    text_ += '\n';
    text_.append(static_cast<std::size_t>(level) * 2, ' ');
  }

  void after_key() { text_ += pretty_ ? ": " : ":"; }

  // Hands over the text so far once it fills a piece.
  void piece_done() {
    if (sink_ != nullptr && text_.size() >= piece_size) flush();
  }

  void flush() {
    if (!text_.empty()) (*sink_)(text_);
    text_.clear();
  }

  std::string take() { return std::move(text_); }

 private:
  bool pretty_;
  const TextSink* sink_;
  std::string text_;
};

// Writes "[", the items one per line (in pretty form) separated by commas, and "]" -- or the
// braces of an object; "[]" or "{}" when there are none.
template <class Items, class WriteItem>
void write_items(TextOut& out, char open, char close, const Items& items, int level,
                 WriteItem write_item) {
  std::string& text = out.text();
  text += open;
  bool first = true;
  for (const auto& item : items) {
    if (!first) text += ',';
    first = false;
    out.line_break(level + 1);
    write_item(item);
    out.piece_done();
  }
  if (!first) out.line_break(level);
  text += close;
}

class ValueWriter {
 public:
  explicit ValueWriter(TextOut& out) : out_(out) {}

  void write(const Value& value, int level) {
    std::string& text = out_.text();
    switch (value.kind()) {
      case Kind::null:
        text += "null";
        break;
      case Kind::boolean:
        text += *value.as_bool() ? "true" : "false";
        break;
      case Kind::unsigned_integer:
        append_integer(text, *value.as_uint64());
        break;
      case Kind::signed_integer:
        append_integer(text, *value.as_int64());
        break;
      case Kind::floating:
        append_double(text, *value.as_double());
        break;
      case Kind::string:
        append_string(text, *value.as_string());
        break;
      case Kind::array:
        write_items(out_, '[', ']', *value.as_array(), level,
                    [&](const Value& item) { write(item, level + 1); });
        break;
      case Kind::object:
        write_items(out_, '{', '}', *value.as_object(), level, [&](const auto& member) {
          append_string(out_.text(), member.first);
          out_.after_key();
          write(member.second, level + 1);
        });
        break;
    }
  }

 private:
  TextOut& out_;
};

class NodeWriter {
 public:
  explicit NodeWriter(TextOut& out) : out_(out) {}

  void write(Node node, int level) {
    if (const auto text = node.verbatim()) {
      out_.text() += *text;
      return;
    }
    switch (node.kind()) {
      case Kind::string:
        append_string(out_.text(), *node.as_string());
        break;
      case Kind::array:
        write_items(out_, '[', ']', *node.as_array(), level,
                    [&](Node item) { write(item, level + 1); });
        break;
      case Kind::object:
        write_object(*node.as_object(), level);
        break;
      default:  // a number that is not an integer held as one
        append_double(out_.text(), *node.as_double());
        break;
    }
  }

 private:
  void write_object(const ObjectView& object, int level) {
    // One list of members per nesting level, reused from object to object.
    while (members_.size() <= static_cast<std::size_t>(level)) members_.emplace_back();
    std::vector<Member>& members = members_[static_cast<std::size_t>(level)];
    members.assign(object.begin(), object.end());
    sort_members(members);
    write_items(out_, '{', '}', members, level, [&](const Member& member) {
      append_string(out_.text(), member.key);
      out_.after_key();
      write(member.value, level + 1);
    });
  }

  TextOut& out_;
  std::deque<std::vector<Member>> members_;
};

template <class Writer, class Input>
std::string write_whole(Input input, bool pretty) {
  TextOut out(pretty, nullptr);
  Writer(out).write(input, 0);
  return out.take();
}

}  // namespace

std::string write_compact(const Value& value) {
  return write_whole<ValueWriter, const Value&>(value, false);
}

std::string write_compact(Node node) { return write_whole<NodeWriter>(node, false); }

std::string write_pretty(const Value& value) {
  return write_whole<ValueWriter, const Value&>(value, true);
}

std::string write_pretty(Node node) { return write_whole<NodeWriter>(node, true); }

Status write_pretty(Node node, const TextSink& sink) {
  try {
    TextOut out(true, &sink);
    NodeWriter(out).write(node, 0);
    out.flush();
    return {};
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}

}  // namespace ostrel::json
