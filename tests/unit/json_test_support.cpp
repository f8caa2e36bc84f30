/*
 * Gives tests equality over parsed nodes and independent ways to get at a document's text.
 * Comparison starts at operator==, which checks kinds and passes containers to helpers that call
 * it again for their elements. Pretty text comes by two routes: a plain recursive printer for a
 * Value and the streaming writer for a Node, so that a test can hold one against the other.
 */
#include "json_test_support.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "json/number.hpp"
#include "json/writer.hpp"

namespace ostrel::json {
namespace {

// Expects both nodes to be of the same kind, which operator== has checked. Doubles compare by
// value, so 0.0 equals -0.0.
bool numbers_equal(Node a, Node b) {
  switch (a.kind()) {
    case Kind::unsigned_integer:
      return a.as_uint64() == b.as_uint64();
    case Kind::signed_integer:
      return a.as_int64() == b.as_int64();
    default:
      return a.as_double() == b.as_double();
  }
}

// Passing both end iterators makes arrays of different lengths unequal instead of reading past the
// shorter one.
bool arrays_equal(const ArrayView& a, const ArrayView& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// Member order in the text does not count. order_keys yields indices into each member list, and
// the members are then compared pairwise in that order: {"a":1,"b":2} equals {"b":2,"a":1} through
// the orders 0,1 and 1,0.
bool objects_equal(const ObjectView& a, const ObjectView& b) {
  const std::vector<Member> left(a.begin(), a.end());
  const std::vector<Member> right(b.begin(), b.end());
  const auto keys_of = [](const std::vector<Member>& members) {
    std::vector<std::string_view> keys;
    keys.reserve(members.size());
    for (const Member& member : members) keys.push_back(member.key);
    return keys;
  };
  std::vector<std::uint32_t> left_order;
  std::vector<std::uint32_t> right_order;
  order_keys(keys_of(left), left_order);
  order_keys(keys_of(right), right_order);
  return std::equal(left_order.begin(), left_order.end(), right_order.begin(), right_order.end(),
                    [&](std::uint32_t x, std::uint32_t y) {
                      return left[x].key == right[y].key && left[x].value == right[y].value;
                    });
}

void put_line_break(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void put_pretty(std::string& out, const Value& value, int level) {
  if (const Array* items = value.as_array()) {
    out += '[';
    for (std::size_t i = 0; i < items->size(); ++i) {
      if (i > 0) out += ',';
      put_line_break(out, level + 1);
      put_pretty(out, (*items)[i], level + 1);
    }
    // The closing bracket goes back to the container's own level. An empty container gets no break
    // at all and stays "[]".
    if (!items->empty()) put_line_break(out, level);
    out += ']';
  } else if (const Object* members = value.as_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : *members) {
      if (!first) out += ',';
      first = false;
      put_line_break(out, level + 1);
      // Going through the compact writer gives the key its quotes and escapes.
      out += write_compact(Value(key));
      out += ": ";
      put_pretty(out, member, level + 1);
    }
    if (!members->empty()) put_line_break(out, level);
    out += '}';
  } else {
    out += write_compact(value);
  }
}

}  // namespace

// Kinds must match before values are looked at, so 1 and 1.0 differ. The same check is what lets
// the container cases call value() directly.
bool operator==(Node a, Node b) {
  const Kind kind = a.kind();
  if (kind != b.kind()) return false;
  switch (kind) {
    case Kind::null:
      return true;
    case Kind::boolean:
      return a.as_bool() == b.as_bool();
    case Kind::string:
      return a.as_string() == b.as_string();
    case Kind::array:
      return arrays_equal(a.as_array().value(), b.as_array().value());
    case Kind::object:
      return objects_equal(a.as_object().value(), b.as_object().value());
    default:
      return numbers_equal(a, b);
  }
}

// Returns the bytes of a scalar as they stand in the document, or nullopt where they cannot be
// taken over unchanged. The view points into the document's text and is valid only as long as that
// text.
std::optional<std::string_view> verbatim(Node node) {
  const std::string_view text = node.document_data()->text;
  const std::uint32_t pos = node.position();
  switch (text[pos]) {
    case '"':
      // An opening quote of its own: the string has no escapes (layout.hpp).
      return text.substr(pos, node.document_data()->string_end(pos) + 1 - pos);
    // The document has been parsed already, so the first letter is enough to know the word and its
    // length.
    case 'n':
    case 't':
      return text.substr(pos, 4);
    case 'f':
      return text.substr(pos, 5);
    default:
      break;
  }
  if (!node.is_number()) return std::nullopt;
  // The sign and digits at the value's start are the whole token unless a fraction or an
  // exponent follows them.
  std::size_t end = pos + (text[pos] == '-' ? 1 : 0);
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  const std::string_view token = text.substr(pos, end - pos);
  const bool integral =
      end == text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
  // For "-12," the token is "-12"; "1.5" stops at the point and is refused. Digits alone are not
  // enough either: 18446744073709551616 is held as a double and written 1.8446744073709552e19.
  if (!integral || !is_exact_integer(token)) return std::nullopt;
  return token;
}

std::string write_pretty(const Value& value) {
  std::string out;
  put_pretty(out, value, 0);
  return out;
}

std::string write_pretty(Node node) {
  std::string out;
  const Status written = write_pretty(node, [&](std::string_view piece) { out += piece; });
  // Aborting keeps a partly written text from being compared as if it were the whole.
  if (!written) {
    std::cerr << "write_pretty: " << written.error() << '\n';
    std::abort();
  }
  return out;
}

}  // namespace ostrel::json
