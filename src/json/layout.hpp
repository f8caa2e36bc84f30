#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "json/scan.hpp"
#include "json/tape.hpp"
#include "util/reserved_buffer.hpp"

// How a Document indexes its text; written by the reader, read by the document's views.
//
// Every value that has words starts with the position of its first byte in the text:
//   array or object          [position][n], then the n words of its content
//   string with escapes      [position][offset of its unescaped form in `strings`]
//   any other value          [position]
// An array's content is the words of each element in order. An object's content is, for each
// member in document order, the words of its key and then those of its value -- except that a
// value of a single word (a string without escapes, a number, a literal) has none: it is found
// in the text after the key and the colon. The opening quote of a string with escapes is
// replaced by `kEscapedQuote`, so the first byte of a value tells how many words it has. An
// unescaped form is stored as its length (4 bytes, native order) followed by its bytes.
// Positions and offsets are 32-bit, so a text must be shorter than 4 GiB.
namespace ostrel::json::detail {

inline constexpr char kEscapedQuote = '\\';

/// A document's text, its index and the unescaped forms of its strings with escapes.
struct DocumentData {
  /// Takes the text over: a string, or a buffer as an answer's body was read into.
  explicit DocumentData(std::string taken) : store(std::move(taken)) {
    hold(std::get<std::string>(store));
  }
  explicit DocumentData(ReservedBuffer taken) : store(std::move(taken)) {
    hold(std::get<ReservedBuffer>(store));
  }
  DocumentData(const DocumentData&) = delete;
  DocumentData& operator=(const DocumentData&) = delete;

  std::variant<std::string, ReservedBuffer> store;  // where the text is kept
  char* bytes = nullptr;  // the text, for the reader, which marks strings with escapes in it
  std::string_view text;
  Tape tape;
  std::string strings;

  char at(std::uint32_t pos) const noexcept { return text[pos]; }

  /// True when the value at `pos` keeps its words even as a member's value.
  bool has_member_words(std::uint32_t pos) const noexcept {
    const char c = at(pos);
    return c == '{' || c == '[' || c == kEscapedQuote;
  }

  /// How many words the value whose words start at `word` has.
  std::uint32_t words_of(std::uint32_t word) const noexcept {
    const char c = at(tape[word]);
    if (c == '{' || c == '[') return 2 + tape[word + 1];
    return c == kEscapedQuote ? 2 : 1;
  }

  /// Position of the closing quote of the string that starts at `pos`.
  std::uint32_t string_end(std::uint32_t pos) const noexcept {
    const char* data = text.data();
    if (data[pos] == '"') {
      return static_cast<std::uint32_t>(find_quote(data + pos + 1, data + text.size()) - data);
    }
    std::uint32_t p = pos + 1;
    while (data[p] != '"') p += data[p] == '\\' ? 2 : 1;
    return p;
  }

  /// The unescaped bytes of the string at `pos` whose words start at `word` and whose closing
  /// quote is at `end`.
  std::string_view string_at(std::uint32_t pos, std::uint32_t word,
                             std::uint32_t end) const noexcept {
    if (at(pos) == '"') return std::string_view(text.data() + pos + 1, end - pos - 1);
    const std::uint32_t entry = tape[word + 1];
    std::uint32_t length = 0;
    std::memcpy(&length, strings.data() + entry, sizeof length);
    return std::string_view(strings.data() + entry + sizeof length, length);
  }

  std::string_view string_at(std::uint32_t pos, std::uint32_t word) const noexcept {
    return string_at(pos, word, at(pos) == '"' ? string_end(pos) : 0);
  }

  /// Position of a member's value, given the position of its key's closing quote.
  std::uint32_t value_after_key(std::uint32_t key_end) const noexcept {
    std::uint32_t p = key_end + 1;
    while (is_space(at(p))) ++p;
    ++p;  // the colon
    while (is_space(at(p))) ++p;
    return p;
  }

  template <typename Held>
  void hold(Held& held) noexcept {
    bytes = held.data();
    text = std::string_view(bytes, held.size());
  }

  static bool is_space(char c) noexcept {
    constexpr std::uint64_t spaces =
        (1ull << ' ') | (1ull << '\n') | (1ull << '\r') | (1ull << '\t');
    const auto b = static_cast<unsigned char>(c);
    return b <= ' ' && ((spaces >> b) & 1) != 0;
  }
};

}  // namespace ostrel::json::detail
