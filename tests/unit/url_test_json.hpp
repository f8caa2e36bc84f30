/*
 * Parses a whole test data file into a tree of JsonValue nodes by recursive descent.
 * load_test_data reads the bytes and hands them to a JsonReader, where read_value picks a branch
 * by the next character and recurses through read_array and read_object. The read functions share
 * one cursor, pos_, which moves only forward except when two Unicode escapes fail to form a
 * surrogate pair. An empty optional stands for malformed text and passes up through every level,
 * so a partial tree never reaches the caller.
 */
#pragma once

// A JSON reader for the URL test data files, nothing more: no depth limit, numbers kept as text,
// and no use outside the tests (the program has its own JSON module).

#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/utf8.hpp"

namespace ostrel::url::test_data {

// The kind decides which fields count: boolean for kBool, text for kString and kNumber, items for
// kArray, keys and values for kObject. The others keep their defaults.
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // string contents, or a number as written
  std::vector<JsonValue> items;
  // An object's members as two lists side by side: a pair cannot hold the incomplete JsonValue.
  std::vector<std::string> keys;
  std::vector<JsonValue> values;

  // Returns the first match, so in {"a":1,"a":2} the key a yields 1. The pointer leads into values
  // and holds only while that list lives unchanged.
  const JsonValue* find(std::string_view key) const {
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] == key) return &values[i];
    }
    return nullptr;
  }
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<JsonValue> read_document() {
    std::optional<JsonValue> value = read_value();
    skip_space();
    // Anything but white space after the value is an error: in "1 2" the cursor stops at the 2,
    // short of the end.
    if (!value || pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != text_.npos) {
      ++pos_;
    }
  }

  bool consume(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  std::optional<JsonValue> read_value() {
    skip_space();
    if (pos_ >= text_.size()) return std::nullopt;
    JsonValue value;
    const char c = text_[pos_];
    if (c == '{') return read_object();
    if (c == '[') return read_array();
    if (c == '"') {
      std::optional<std::string> s = read_string();
      if (!s) return std::nullopt;
      value.kind = JsonValue::Kind::kString;
      value.text = std::move(*s);
    } else if (consume("null")) {
      value.kind = JsonValue::Kind::kNull;
    } else if (consume("true")) {
      value.kind = JsonValue::Kind::kBool;
      value.boolean = true;
    } else if (consume("false")) {
      value.kind = JsonValue::Kind::kBool;
    } else {
      const std::size_t start = pos_;
      while (pos_ < text_.size() &&
             std::string_view("+-.0123456789eE").find(text_[pos_]) != text_.npos) {
        ++pos_;
      }
      // An empty run means the character starts no value, such as the ] in "[1,]", which makes a
      // trailing comma an error.
      if (pos_ == start) return std::nullopt;
      value.kind = JsonValue::Kind::kNumber;
      value.text = std::string(text_.substr(start, pos_ - start));
    }
    return value;
  }

  std::optional<JsonValue> read_array() {
    ++pos_;  // '['
    JsonValue array;
    array.kind = JsonValue::Kind::kArray;
    skip_space();
    if (consume("]")) return array;
    for (;;) {
      std::optional<JsonValue> item = read_value();
      if (!item) return std::nullopt;
      array.items.push_back(std::move(*item));
      skip_space();
      if (consume("]")) return array;
      if (!consume(",")) return std::nullopt;
    }
  }

  std::optional<JsonValue> read_object() {
    ++pos_;  // '{'
    JsonValue object;
    object.kind = JsonValue::Kind::kObject;
    skip_space();
    if (consume("}")) return object;
    for (;;) {
      skip_space();
      std::optional<std::string> key = read_string();
      skip_space();
      if (!key || !consume(":")) return std::nullopt;
      std::optional<JsonValue> value = read_value();
      if (!value) return std::nullopt;
      // Key and value are added together, after both were read, so equal indexes in the two lists
      // belong to one member.
      object.keys.push_back(std::move(*key));
      object.values.push_back(std::move(*value));
      skip_space();
      if (consume("}")) return object;
      if (!consume(",")) return std::nullopt;
    }
  }

  std::optional<unsigned> read_hex4() {
    if (pos_ + 4 > text_.size()) return std::nullopt;
    unsigned value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      // Four bits per digit: 00E9 goes through 0, 0 and 0xE to 0xE9.
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= c - '0';
      } else if (c >= 'a' && c <= 'f') {
        value |= c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        value |= c - 'A' + 10;
      } else {
        return std::nullopt;
      }
    }
    return value;
  }

  // Reads a \u escape (the "\u" already consumed). A lone surrogate becomes U+FFFD, as it does
  // when a browser hands the string to its URL parser.
  std::optional<char32_t> read_unicode_escape() {
    std::optional<unsigned> unit = read_hex4();
    if (!unit) return std::nullopt;
    if (*unit >= 0xD800 && *unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
      const std::size_t saved = pos_;
      pos_ += 2;
      std::optional<unsigned> low = read_hex4();
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        // Ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
      }
      // Goes back so that read_string reads the second escape on its own: D800 followed by 0041
      // yields U+FFFD and then A.
      pos_ = saved;
    }
    if (*unit >= 0xD800 && *unit <= 0xDFFF) return 0xFFFD;
    return *unit;
  }

  // Needs the cursor on the opening quote and leaves it behind the closing one. Text that ends
  // first is an error.
  std::optional<std::string> read_string() {
    if (!consume("\"")) return std::nullopt;
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char escape = text_[pos_++];
      switch (escape) {
        case '"':
        case '\\':
        case '/':
          out += escape;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          std::optional<char32_t> cp = read_unicode_escape();
          if (!cp) return std::nullopt;
          utf8::append(out, *cp);
          break;
        }
        default:
          return std::nullopt;
      }
    }
    return std::nullopt;
  }

  // Only a view: the text has to outlive the reader, while the values read from it own their
  // strings.
  std::string_view text_;
  std::size_t pos_ = 0;
};

inline std::optional<JsonValue> load_test_data(const std::string& name) {
  const std::string path = std::string(OSTREL_TESTDATA_DIR) + "/url/" + name;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // The parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return JsonReader(text).read_document();
}

// A missing member and one of another kind both give an empty string, just like a member that is
// itself empty.
inline std::string string_member(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  return value != nullptr && value->kind == JsonValue::Kind::kString ? value->text : std::string();
}

}  // namespace ostrel::url::test_data
