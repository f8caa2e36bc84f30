#include "json/writer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <ranges>
#include <span>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "json/scan.hpp"

namespace ostrel::json {

namespace {

// Doubles whose leading digit sits at most this many places left of the decimal point are
// written as plain decimals; larger ones switch to exponent notation.
constexpr int max_plain_integer_digits = 16;
// Plain decimals are also used down to this many zeros after the point before the first digit.
constexpr int max_plain_leading_zeros = 4;

// Text handed to a sink at a time.
constexpr std::size_t piece_size = 256 * 1024;

// The text being written, and where it goes: kept whole, or handed to a sink piece by piece.
class TextOut {
 public:
  TextOut(bool pretty, const TextSink* sink) : pretty_(pretty), sink_(sink) {
    // It grows as needed: small documents stay small.
    buffer_.resize(4096);
  }

  [[gnu::always_inline]] void put(char c) {
    if (used_ == buffer_.size()) make_room(1);
    buffer_[used_++] = c;
  }

  [[gnu::always_inline]] void put(std::string_view text) {
    if (text.size() > buffer_.size() - used_) make_room(text.size());
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }

  [[gnu::always_inline]] void line_break(int level) {
    if (!pretty_) return;
    const std::size_t indent = static_cast<std::size_t>(level) * 2;
    // A shallow indentation is one fixed-size copy of more spaces than it needs.
    constexpr std::size_t shallow = 16;
    if (1 + std::max(indent, shallow) > buffer_.size() - used_) {
      make_room(1 + std::max(indent, shallow));
    }
    char* out = buffer_.data() + used_;
    out[0] = '\n';
    if (indent <= shallow) {
      std::memcpy(out + 1, "                ", shallow);
    } else {
      std::memset(out + 1, ' ', indent);
    }
    used_ += 1 + indent;
  }

  void after_key() { put(pretty_ ? std::string_view(": ") : std::string_view(":")); }

  // Hands over the text so far once it fills a piece.
  void piece_done() {
    if (sink_ != nullptr && used_ >= piece_size) flush();
  }

  void flush() {
    if (used_ > 0) (*sink_)(std::string_view(buffer_.data(), used_));
    used_ = 0;
  }

  std::string take() {
    buffer_.resize(used_);
    return std::move(buffer_);
  }

 private:
  // Makes room for `n` more bytes. The buffer grows rather than handing part of a value to a
  // sink: pieces end only after whole values (piece_done).
  [[gnu::noinline]] void make_room(std::size_t n) {
    buffer_.resize(std::max(2 * buffer_.size(), used_ + n));
  }

  bool pretty_;
  const TextSink* sink_;
  std::string buffer_;  // its size is the room there is; the first used_ bytes are text
  std::size_t used_ = 0;
};

template <class Number>
void put_integer(TextOut& out, Number n) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out.put(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)));
}

// Writes the shortest digits that read back as the same double.
void put_double(TextOut& out, double d) {
  if (!std::isfinite(d)) {
    out.put("null");
    return;
  }
  std::string text;
  if (std::signbit(d)) {
    text += '-';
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
      text += digits;
      text.append(static_cast<std::size_t>(point - count), '0');
      text += ".0";
    } else {
      text.append(digits, 0, static_cast<std::size_t>(point));
      text += '.';
      text.append(digits, static_cast<std::size_t>(point));
    }
  } else if (point <= 0 && -point <= max_plain_leading_zeros) {
    text += "0.";
    text.append(static_cast<std::size_t>(-point), '0');
    text += digits;
  } else {
    text += digits[0];
    if (count > 1) {
      text += '.';
      text.append(digits, 1);
    }
    text += 'e';
    text += std::to_string(point - 1);
  }
  out.put(text);
}

// "\u00XX" for a code point below U+0100.
void put_unicode_escape(TextOut& out, unsigned char code) {
  static constexpr char hex[] = "0123456789abcdef";
  const char escape[] = {'\\', 'u', '0', '0', hex[code >> 4], hex[code & 0xF]};
  out.put(std::string_view(escape, sizeof escape));
}

void put_escape(TextOut& out, unsigned char b) {
  switch (b) {
    case '"':
      out.put("\\\"");
      break;
    case '\\':
      out.put("\\\\");
      break;
    case '\b':
      out.put("\\b");
      break;
    case '\f':
      out.put("\\f");
      break;
    case '\n':
      out.put("\\n");
      break;
    case '\r':
      out.put("\\r");
      break;
    case '\t':
      out.put("\\t");
      break;
    default:
      put_unicode_escape(out, b);
  }
}

// Writes the byte at `p` that ended a plain run (the quote, the backslash, a C0 control, or
// with terminal controls escaped DEL or 0xC2) and returns what follows it.
const char* put_special(TextOut& out, const char* p, const char* end) {
  const auto b = static_cast<unsigned char>(*p);
  const auto next = p + 1 < end ? static_cast<unsigned char>(p[1]) : 0;
  if (b == 0x7F) {
    put_unicode_escape(out, b);
    return p + 1;
  }
  if (b == 0xC2 && next >= 0x80 && next <= 0x9F) {
    put_unicode_escape(out, next);  // the C1 control U+0080..U+009F
    return p + 2;
  }
  if (b == 0xC2) {
    out.put(static_cast<char>(b));
  } else {
    put_escape(out, b);
  }
  return p + 1;
}

void put_string(TextOut& out, std::string_view text, Escapes escapes = Escapes::json) {
  out.put('"');
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const std::size_t run = escapes == Escapes::json
                                ? detail::plain_run<detail::Plain::any>(p, end)
                                : detail::plain_run<detail::Plain::visible>(p, end);
    out.put(std::string_view(p, run));
    p += run;
    if (p < end) p = put_special(out, p, end);
  }
  out.put('"');
}

// Writes "[", the items one per line (in pretty form) separated by commas, and "]" -- or the
// braces of an object; "[]" or "{}" when there are none.
template <class Items, class WriteItem>
void write_items(TextOut& out, char open, char close, const Items& items, int level,
                 WriteItem write_item) {
  out.put(open);
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.put(',');
    first = false;
    out.line_break(level + 1);
    write_item(item);
    out.piece_done();
  }
  if (!first) out.line_break(level);
  out.put(close);
}

class ValueWriter {
 public:
  explicit ValueWriter(TextOut& out) : out_(out) {}

  void write(const Value& value, int level) {
    switch (value.kind()) {
      case Kind::null:
        out_.put("null");
        break;
      case Kind::boolean:
        out_.put(*value.as_bool() ? "true" : "false");
        break;
      case Kind::unsigned_integer:
        put_integer(out_, *value.as_uint64());
        break;
      case Kind::signed_integer:
        put_integer(out_, *value.as_int64());
        break;
      case Kind::floating:
        put_double(out_, *value.as_double());
        break;
      case Kind::string:
        put_string(out_, *value.as_string());
        break;
      case Kind::array:
        write_items(out_, '[', ']', *value.as_array(), level,
                    [&](const Value& item) { write(item, level + 1); });
        break;
      case Kind::object:
        write_items(out_, '{', '}', *value.as_object(), level, [&](const auto& member) {
          put_string(out_, member.first);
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
  NodeWriter(TextOut& out, Escapes escapes) : out_(out), escapes_(escapes) {
    // One order per depth, never moved while an object of a lesser depth uses its own.
    orders_.reserve(max_nesting_depth + 1);
  }

  void write(Node node, int level) {
    if (const auto text = node.verbatim(); text && writes_as_is(*text)) {
      out_.put(*text);
      return;
    }
    switch (node.kind()) {
      case Kind::string:
        put_string(out_, *node.as_string(), escapes_);
        break;
      case Kind::array:
        write_items(out_, '[', ']', *node.as_array(), level,
                    [&](Node item) { write(item, level + 1); });
        break;
      case Kind::object:
        write_object(*node.as_object(), level);
        break;
      default:  // a number that is not an integer held as one
        put_double(out_, *node.as_double());
        break;
    }
  }

 private:
  // members_ holds the members of the objects being written, innermost last, each object's in
  // document order; the object's order_ tells in which order to write them.
  void write_object(const ObjectView& object, int level) {
    const std::size_t first = members_.size();
    for (const Member& member : object) members_.push_back(member);
    const std::vector<std::uint32_t>& order = member_order(first, level);
    write_items(out_, '{', '}', order, level, [&](std::uint32_t i) {
      // A copy: members_ grows while the value is written.
      const Member member = members_[first + i];
      put_string(out_, member.key, escapes_);
      out_.after_key();
      write(member.value, level + 1);
    });
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(first), members_.end());
  }

  // How the last object at a depth was ordered: its keys in document order, and the document
  // order index of each member to write (order_members). The objects of an array mostly share
  // their keys, so the next one usually takes the same order.
  struct MemberOrder {
    std::vector<std::string_view> keys;
    std::vector<std::uint32_t> order;
  };

  const std::vector<std::uint32_t>& member_order(std::size_t first, int level) {
    const auto depth = static_cast<std::size_t>(level);
    if (orders_.size() <= depth) orders_.resize(depth + 1);
    MemberOrder& known = orders_[depth];
    const auto members = std::span(members_).subspan(first);
    const auto same_key = [](std::string_view key, const Member& member) {
      return key == member.key;
    };
    if (std::ranges::equal(known.keys, members, same_key)) return known.order;
    known.keys.clear();
    for (const Member& member : members) known.keys.push_back(member.key);
    order_members(members, known.order);
    return known.order;
  }

  // A verbatim string may hold terminal controls that are to be escaped.
  bool writes_as_is(std::string_view text) const {
    return escapes_ == Escapes::json || text.front() != '"' || !detail::has_terminal_control(text);
  }

  TextOut& out_;
  Escapes escapes_;
  std::vector<Member> members_;
  std::vector<MemberOrder> orders_;
};

std::string write_whole(const Value& value, bool pretty) {
  TextOut out(pretty, nullptr);
  ValueWriter(out).write(value, 0);
  return out.take();
}

std::string write_whole(Node node, bool pretty) {
  TextOut out(pretty, nullptr);
  NodeWriter(out, Escapes::json).write(node, 0);
  return out.take();
}

}  // namespace

std::string write_compact(const Value& value) { return write_whole(value, false); }

std::string write_compact(Node node) { return write_whole(node, false); }

std::string write_pretty(const Value& value) { return write_whole(value, true); }

std::string write_pretty(Node node) { return write_whole(node, true); }

Status write_pretty(Node node, const TextSink& sink, Escapes escapes) {
  try {
    TextOut out(true, &sink);
    NodeWriter(out, escapes).write(node, 0);
    out.flush();
    return {};
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}

}  // namespace ostrel::json
