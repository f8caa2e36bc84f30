// The list's pretty text written by a program built on simdjson: reads a JSON file with
// simdjson's DOM parser and writes it indented by two spaces, object members sorted by key
// (bytes compared as unsigned, the last of a repeated key kept), numbers and strings written as
// ostrel-molecule's list writes them. The bench's peer for the list scenarios.
#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

class Writer {
 public:
  void value(element e, std::size_t depth) {
    switch (e.type()) {
      case element_type::ARRAY:
        array(e.get_array().value_unsafe(), depth);
        break;
      case element_type::OBJECT:
        object(e.get_object().value_unsafe(), depth);
        break;
      case element_type::INT64:
        integer(e.get_int64().value_unsafe());
        break;
      case element_type::UINT64:
        integer(e.get_uint64().value_unsafe());
        break;
      case element_type::DOUBLE:
        floating(e.get_double().value_unsafe());
        break;
      case element_type::STRING:
        string(e.get_string().value_unsafe());
        break;
      case element_type::BOOL:
        out_ += e.get_bool().value_unsafe() ? "true" : "false";
        break;
      case element_type::NULL_VALUE:
        out_ += "null";
        break;
    }
    if (out_.size() >= (1 << 20)) flush();
  }

  bool flush() {
    const bool ok = std::fwrite(out_.data(), 1, out_.size(), stdout) == out_.size();
    out_.clear();
    return ok;
  }

 private:
  void line(std::size_t depth) {
    out_ += '\n';
    out_.append(2 * depth, ' ');
  }

  void array(simdjson::dom::array a, std::size_t depth) {
    if (a.begin() == a.end()) {
      out_ += "[]";
      return;
    }
    out_ += '[';
    bool first = true;
    for (element item : a) {
      if (!first) out_ += ',';
      first = false;
      line(depth + 1);
      value(item, depth + 1);
    }
    line(depth);
    out_ += ']';
  }

  void object(simdjson::dom::object o, std::size_t depth) {
    if (members_.size() <= depth) members_.resize(depth + 1);
    auto& members = members_[depth];
    members.clear();
    for (auto field : o) members.emplace_back(field.key, field.value);
    if (members.empty()) {
      out_ += "{}";
      return;
    }
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    out_ += '{';
    bool first = true;
    for (std::size_t i = 0; i < members.size(); ++i) {
      // Of a repeated key, the last one counts.
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
      if (!first) out_ += ',';
      first = false;
      line(depth + 1);
      string(members[i].first);
      out_ += ": ";
      value(members[i].second, depth + 1);
    }
    line(depth);
    out_ += '}';
  }

  template <class Integer>
  void integer(Integer n) {
    char buffer[24];
    out_.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, n).ptr);
  }

  // The shortest digits that read back as the same double: plain up to 16 integer digits and
  // down to 4 zeros after the point, else in exponent form; ".0" after integral values.
  void floating(double d) {
    if (std::signbit(d)) {
      out_ += '-';
      d = -d;
    }
    char buffer[32];
    const std::string_view text(
        buffer,
        std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific).ptr);
    const std::size_t e = text.find('e');
    std::string digits(1, text[0]);
    if (e > 1) digits.append(text.substr(2, e - 2));
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(),
                    exponent);
    const int point = exponent + 1;
    const int count = static_cast<int>(digits.size());
    if (point > 0 && point <= 16) {
      if (count <= point) {
        out_ += digits;
        out_.append(point - count, '0');
        out_ += ".0";
      } else {
        out_.append(digits, 0, point);
        out_ += '.';
        out_.append(digits, point);
      }
    } else if (point <= 0 && -point <= 4) {
      out_ += "0.";
      out_.append(-point, '0');
      out_ += digits;
    } else {
      out_ += digits[0];
      if (count > 1) {
        out_ += '.';
        out_.append(digits, 1);
      }
      out_ += 'e';
      out_ += std::to_string(point - 1);
    }
  }

  void unicode_escape(unsigned char c) {
    static constexpr char hex[] = "0123456789abcdef";
    out_ += "\\u00";
    out_ += hex[c >> 4];
    out_ += hex[c & 15];
  }

  // JSON's escapes, and DEL and the C1 controls as \u escapes, as the list writes them.
  void string(std::string_view s) {
    out_ += '"';
    for (std::size_t i = 0; i < s.size(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      switch (c) {
        case '"':
          out_ += "\\\"";
          break;
        case '\\':
          out_ += "\\\\";
          break;
        case '\b':
          out_ += "\\b";
          break;
        case '\f':
          out_ += "\\f";
          break;
        case '\n':
          out_ += "\\n";
          break;
        case '\r':
          out_ += "\\r";
          break;
        case '\t':
          out_ += "\\t";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            unicode_escape(c);
          } else if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
            unicode_escape(static_cast<unsigned char>(s[++i]));
          } else {
            out_ += static_cast<char>(c);
          }
      }
    }
    out_ += '"';
  }

  std::string out_;
  // The members of the object being written at each depth; a deque, so that a deeper object
  // adding its depth leaves the shallower ones' vectors in place.
  std::deque<std::vector<std::pair<std::string_view, element>>> members_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  simdjson::dom::parser parser;
  element root;
  if (const auto error = parser.load(argv[1]).get(root)) {
    std::fprintf(stderr, "%s: %s\n", argv[1], simdjson::error_message(error));
    return 1;
  }
  Writer writer;
  writer.value(root, 0);
  std::string_view newline = "\n";
  if (!writer.flush() || std::fwrite(newline.data(), 1, 1, stdout) != 1 ||
      std::fflush(stdout) != 0) {
    std::perror("write");
    return 1;
  }
  return 0;
}
