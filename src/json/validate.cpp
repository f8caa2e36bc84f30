#include "json/validate.hpp"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/number.hpp"

namespace ostrel::json {
namespace {

// Walks the text and the index together. Every read of either is bounds-checked: the index
// being checked may be anything.
class IndexChecker {
 public:
  explicit IndexChecker(const detail::DocumentData& data)
      : data_(data), text_(data.text), words_(data.tape.size()) {}

  std::string run() {
    if (!value(true)) return fault_;
    skip_white_space();
    if (pos_ != text_.size()) return fail("text after the value");
    if (word_ != words_) return fail("words after the last value");
    if (next_entry_ != data_.strings.size()) return fail("unescaped forms after the last one");
    return {};
  }

 private:
  // Checks the value at the text position and its words, if it has any (`element`: an array
  // element or the top-level value, which always have; a member's value has only when it is a
  // container or a string with escapes).
  bool value(bool element) {
    skip_white_space();
    if (pos_ >= text_.size()) return failed("a value past the end of the text");
    const char c = text_[pos_];
    if (c == '{' || c == '[') return container(c == '{');
    if (c == '"' || c == detail::kEscapedQuote) return string(element);
    if (element && !word_is(pos_)) return false;
    if (c == 't' || c == 'n') {
      pos_ += 4;
    } else if (c == 'f') {
      pos_ += 5;
    } else {
      return number();
    }
    return pos_ <= text_.size() || failed("a literal cut off");
  }

  bool container(bool object) {
    const std::size_t head = word_;
    if (!word_is(pos_)) return false;
    if (word_ >= words_) return failed("a container without its count");
    const std::uint32_t count = data_.tape[word_++];
    const char close = object ? '}' : ']';
    ++pos_;
    skip_white_space();
    for (bool first = true; pos_ < text_.size() && text_[pos_] != close; first = false) {
      if (!first) {
        ++pos_;  // the comma
        skip_white_space();
      }
      if (object) {
        if (!string(true)) return false;
        skip_white_space();
        ++pos_;  // the colon
      }
      if (!value(!object)) return false;
      skip_white_space();
    }
    if (pos_ >= text_.size()) return failed("a container that does not close");
    ++pos_;
    if (word_ - head - 2 != count) return failed("a container's count");
    return true;
  }

  bool string(bool has_words) {
    const std::size_t start = pos_;
    const bool escaped = text_[pos_] == detail::kEscapedQuote;
    if (!escaped && text_[pos_] != '"') return failed("a key that is not a string");
    if (escaped || has_words) {
      if (!word_is(start)) return false;
    }
    bool backslash = false;
    for (++pos_; pos_ < text_.size() && text_[pos_] != '"'; ++pos_) {
      if (text_[pos_] == '\\') {
        backslash = true;
        ++pos_;
      }
    }
    if (pos_ >= text_.size()) return failed("a string that does not close");
    ++pos_;
    if (backslash != escaped) return failed("a string marked for escapes it does not have");
    if (!escaped) return true;
    // The unescaped forms are stored one after the other, in document order.
    if (word_ >= words_) return failed("a string without its unescaped form");
    const std::uint32_t entry = data_.tape[word_++];
    std::uint32_t length = 0;
    if (entry != next_entry_ || data_.strings.size() - entry < sizeof length) {
      return failed("an unescaped form out of place");
    }
    std::memcpy(&length, data_.strings.data() + entry, sizeof length);
    if (data_.strings.size() - entry - sizeof length < length) {
      return failed("an unescaped form past the end of the store");
    }
    next_entry_ = entry + sizeof length + length;
    return true;
  }

  bool number() {
    const std::size_t start = pos_;
    pos_ += number_length(text_.substr(pos_));
    if (pos_ == start) return failed("a value that is not JSON");
    // The document reads numbers when asked for, and relies on each to fit a double.
    if (!read_number(text_.substr(start, pos_ - start))) return failed("a number out of range");
    return true;
  }

  // Checks that the next word holds `pos` and steps over it.
  bool word_is(std::size_t pos) {
    if (word_ >= words_) return failed("a value without its word");
    if (data_.tape[word_] != pos) return failed("a word that points elsewhere");
    ++word_;
    return true;
  }

  void skip_white_space() {
    while (pos_ < text_.size() && detail::DocumentData::is_space(text_[pos_])) ++pos_;
  }

  bool failed(std::string_view what) {
    fault_ = std::string(what) + " (text position " + std::to_string(pos_) + ", word " +
             std::to_string(word_) + ")";
    return false;
  }

  std::string fail(std::string_view what) {
    failed(what);
    return fault_;
  }

  const detail::DocumentData& data_;
  std::string_view text_;
  std::size_t words_;
  std::size_t pos_ = 0;
  std::size_t word_ = 0;
  std::size_t next_entry_ = 0;
  std::string fault_;
};

}  // namespace

std::string index_fault(const detail::DocumentData& data) { return IndexChecker(data).run(); }

}  // namespace ostrel::json
