#include "json/writer.hpp"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstring>
#include <new>
#include <ranges>
#include <span>
#include <string_view>
#include <vector>

#include "json/number.hpp"
#include "json/scan.hpp"
#include "json/shortest.hpp"

namespace ostrel::json {

namespace {

// Text handed to a sink at a time.
constexpr std::size_t piece_size = std::size_t{256} * 1024;

// The text being written, and where it goes: kept whole, or handed to a sink piece by piece.
class TextOut {
 public:
  TextOut(bool pretty, const TextSink* sink) : pretty_(pretty), sink_(sink) {
    // It grows as needed: small documents stay small.
    buffer_.resize(4096);
  }

  /// Room for `n` more bytes, at the returned place; advance() says how many were written.
  [[gnu::always_inline]] char* room(std::size_t n) {
    if (n > buffer_.size() - used_) make_room(n);
    return buffer_.data() + used_;
  }

  [[gnu::always_inline]] void advance(char* end) {
    used_ = static_cast<std::size_t>(end - buffer_.data());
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

  /// A line break and the indentation of `level` in pretty text, after `c` (a comma, or
  /// nothing when 0).
  [[gnu::always_inline]] void line_break(int level, char c = 0) {
    if (!pretty_) {
      if (c != 0) put(c);
      return;
    }
    const std::size_t indent = static_cast<std::size_t>(level) * 2;
    // A shallow indentation is one fixed-size copy of more spaces than it needs.
    constexpr std::size_t shallow = 16;
    char* out = room(2 + std::max(indent, shallow));
    if (c != 0) *out++ = c;
    out[0] = '\n';
    if (indent <= shallow) {
      std::memcpy(out + 1, "                ", shallow);
    } else {
      std::memset(out + 1, ' ', indent);
    }
    advance(out + 1 + indent);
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
  char* at = out.room(24);
  out.advance(std::to_chars(at, at + 24, n).ptr);
}

void put_double(TextOut& out, double d) {
  out.advance(write_double(d, out.room(max_number_chars)));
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
    out.line_break(level + 1, first ? 0 : ',');
    first = false;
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

// Writes the values of a document straight from its text and index (layout.hpp): strings
// without escapes and integers held as one are copied as they stand, other numbers take their
// shortest form from their own digits, and each object's members are put in key order.
class DocumentWriter {
 public:
  DocumentWriter(TextOut& out, const detail::DocumentData& data, Escapes escapes)
      : out_(out),
        data_(data),
        text_(data.text.data()),
        text_end_(text_ + data.text.size()),
        escapes_(escapes) {}

  /// Writes the value at text position `pos`, whose words (if it has any) start at `word`.
  void write(std::uint32_t pos, std::uint32_t word, int level) {
    switch (text_[pos]) {
      case '{':
        write_object(word, level);
        break;
      case '[':
        write_array(word, level);
        break;
      case '"':
        write_plain_string(pos);
        break;
      case detail::kEscapedQuote:
        put_string(out_, data_.string_at(pos, word), escapes_);
        break;
      case 't':
        out_.put("true");
        break;
      case 'f':
        out_.put("false");
        break;
      case 'n':
        out_.put("null");
        break;
      default:
        write_number(pos);
        break;
    }
  }

 private:
  // A member of an object being written. Nested objects add their members to the same stack
  // while a member's value is written, so members are found again by index, never held by
  // reference across a write.
  struct MemberAt {
    std::uint32_t key_pos;
    std::uint32_t key_word;
    std::uint32_t key_end;  // the key's closing quote
    std::uint32_t value_pos;
    std::uint32_t value_word;
    // Not 0 when the key's text can be copied as it stands, quotes included. A word like the
    // others: a byte next to them makes the copies of a member slow to read back.
    std::uint32_t key_as_is;
  };

  void write_array(std::uint32_t word, int level) {
    std::uint32_t item = word + 2;
    const std::uint32_t end = item + data_.tape[word + 1];
    if (item == end) {
      out_.put("[]");
      return;
    }
    out_.put('[');
    for (char separator = 0; item < end; separator = ',') {
      out_.line_break(level + 1, separator);
      write(data_.tape[item], item, level + 1);
      out_.piece_done();
      item += data_.words_of(item);
    }
    out_.line_break(level);
    out_.put(']');
  }

  void write_object(std::uint32_t word, int level) {
    const std::uint32_t content = word + 2;
    const std::uint32_t end = content + data_.tape[word + 1];
    if (content == end) {
      out_.put("{}");
      return;
    }
    const std::size_t first = members_.size();
    for (std::uint32_t at = content; at < end;) at = read_member(at);
    const std::size_t written = put_in_order(first, level);
    out_.put('{');
    for (std::size_t i = 0; i < written; ++i) {
      out_.line_break(level + 1, i == 0 ? 0 : ',');
      // A copy, found by index: writing the value adds to the stacks.
      const MemberAt member = member_at(first, level, i);
      write_key(member);
      out_.after_key();
      write(member.value_pos, member.value_word, level + 1);
      out_.piece_done();
    }
    out_.line_break(level);
    out_.put('}');
    members_.resize(first);
    keys_.resize(first);
  }

  // Adds the member whose key's words start at `at` to the stack and returns where the next
  // member's words start.
  std::uint32_t read_member(std::uint32_t at) {
    const std::uint32_t key_pos = data_.tape[at];
    std::uint32_t key_end = 0;
    bool as_is = false;
    std::string_view key;
    std::uint32_t value_word = at + 1;
    if (text_[key_pos] == '"') {
      as_is = true;
      key_end = closing_quote(key_pos, as_is);
      key = std::string_view(text_ + key_pos + 1, key_end - key_pos - 1);
    } else {
      key_end = data_.string_end(key_pos);
      key = data_.string_at(key_pos, at, key_end);
      value_word = at + 2;
    }
    const std::uint32_t value_pos = data_.value_after_key(key_end);
    members_.push_back(MemberAt{key_pos, at, key_end, value_pos, value_word, as_is ? 1u : 0u});
    keys_.push_back(key);
    return value_word + (data_.has_member_words(value_pos) ? data_.words_of(value_word) : 0);
  }

  // Sets the order of this depth to that of the members from `first` on (indexes from there),
  // in which they are written, and returns how many are written. Only deeper objects are
  // written before this object's last member, so the order of its depth stays as it is set.
  std::size_t put_in_order(std::size_t first, int level) {
    const auto depth = static_cast<std::size_t>(level);
    if (depth_orders_.size() <= depth) depth_orders_.resize(depth + 1);
    // Nothing writes values while this function runs, so this reference stays valid.
    DepthOrder& known = depth_orders_[depth];
    const auto keys = std::span(keys_).subspan(first);
    if (!std::ranges::equal(known.keys, keys)) {
      known.keys.assign(keys.begin(), keys.end());
      order_keys(keys, known.order);
    }
    return known.order.size();
  }

  // The member that is written in place `in_order` of the object at `level` whose members
  // start at `first`; checked in builds with assertions.
  const MemberAt& member_at(std::size_t first, int level, std::size_t in_order) const {
    const std::vector<std::uint32_t>& order = depth_orders_[static_cast<std::size_t>(level)].order;
    assert(in_order < order.size() && first + order[in_order] < members_.size());
    return members_[first + order[in_order]];
  }

  void write_key(const MemberAt& member) {
    if (member.key_as_is) {
      put_text(member.key_pos, member.key_end + 1);
    } else {
      put_string(out_, data_.string_at(member.key_pos, member.key_word, member.key_end), escapes_);
    }
  }

  // Position of the closing quote of the string without escapes at `pos`; `as_is` turns false
  // when it holds characters that are to be escaped even so (terminal controls).
  std::uint32_t closing_quote(std::uint32_t pos, bool& as_is) const {
    const char* p = text_ + pos + 1;
    if (escapes_ == Escapes::json_and_terminal_controls) {
      // A string without escapes holds no backslash and no C0 control: the run of visible
      // bytes ends at its quote or at a terminal control.
      p += detail::plain_run<detail::Plain::visible>(p, text_end_);
      if (*p != '"') {
        as_is = false;
        p = detail::find_quote(p, text_end_);
      }
    } else {
      p = detail::find_quote(p, text_end_);
    }
    return static_cast<std::uint32_t>(p - text_);
  }

  // Copies the text's bytes [from, to). A short run goes as one copy of a fixed 32 bytes, which
  // needs no call: the output has the room, and the text has the bytes after the run.
  void put_text(std::uint32_t from, std::uint32_t to) {
    constexpr std::size_t block = 32;
    const char* bytes = text_ + from;
    const std::size_t n = to - from;
    if (n <= block && static_cast<std::size_t>(text_end_ - bytes) >= block) {
      char* out = out_.room(block);
      std::memcpy(out, bytes, block);
      out_.advance(out + n);
    } else {
      out_.put(std::string_view(bytes, n));
    }
  }

  void write_plain_string(std::uint32_t pos) {
    bool as_is = true;
    const std::uint32_t end = closing_quote(pos, as_is);
    if (as_is) {
      put_text(pos, end + 1);
    } else {
      put_string(out_, std::string_view(text_ + pos + 1, end - pos - 1), escapes_);
    }
  }

  void write_number(std::uint32_t pos) {
    char* out = out_.room(max_number_chars);
    out_.advance(json::write_number(std::string_view(text_ + pos, text_end_), out).end);
  }

  // How the last object at a depth was ordered: its keys in document order, and the document
  // order index of each member to write (order_keys). The objects of an array mostly share
  // their keys, so the next one usually takes the same order.
  struct DepthOrder {
    std::vector<std::string_view> keys;
    std::vector<std::uint32_t> order;
  };

  TextOut& out_;
  const detail::DocumentData& data_;
  const char* text_;
  const char* text_end_;
  Escapes escapes_;
  // The members of the objects being written, innermost last, in document order; keys_ holds
  // their unescaped keys. An object's members are written in the order of its depth.
  std::vector<MemberAt> members_;
  std::vector<std::string_view> keys_;
  std::vector<DepthOrder> depth_orders_;
};

void write_node(TextOut& out, Node node, Escapes escapes) {
  const detail::DocumentData& data = *node.document_data();
  DocumentWriter(out, data, escapes).write(node.position(), node.first_word(), 0);
}

}  // namespace

std::string write_compact(const Value& value) {
  TextOut out(false, nullptr);
  ValueWriter(out).write(value, 0);
  return out.take();
}

std::string write_compact(Node node) {
  TextOut out(false, nullptr);
  write_node(out, node, Escapes::json);
  return out.take();
}

Status write_pretty(Node node, const TextSink& sink, Escapes escapes) {
  try {
    TextOut out(true, &sink);
    write_node(out, node, escapes);
    out.flush();
    return {};
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  }
}

}  // namespace ostrel::json
