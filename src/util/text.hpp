#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/result.hpp"

namespace ostrel {

/// The text without leading and trailing Unicode White_Space (space, tab, CR, LF, NBSP, the
/// ideographic space and the rest of the set). Bytes that are not valid UTF-8 are kept. This is
/// the rule for what people and programs write (the key file, a converter's error output).
std::string_view trim_whitespace(std::string_view utf8);

/// The text without leading and trailing spaces and tabs: HTTP's optional white space around a
/// header value, where nothing else counts as blank.
std::string_view trim_blanks(std::string_view text) noexcept;

/// The text's lines, split at each line feed (which none of them keeps); an empty text is one
/// empty line.
std::vector<std::string_view> split_lines(std::string_view text);

/// The value of an ASCII hexadecimal digit (0 to 15), or -1 for any other byte.
constexpr int hex_digit_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Whether every byte of the text is below 0x80.
bool is_ascii(std::string_view text) noexcept;

/// Whether the two texts are equal when ASCII letters are compared without regard to case (as
/// header names are); every other byte must match exactly.
bool ascii_iequals(std::string_view a, std::string_view b) noexcept;

/// A placeholder of a template and the text it stands for.
using Placeholder = std::pair<std::string_view, std::string>;

/// The template with each placeholder "@NAME@" (NAME: a capital letter, then capital letters,
/// digits and "_") replaced by its text in `values`, which is not looked at again. Every other
/// byte is kept as it is, "@" included where no such name and second "@" follow it. Fails with
/// "unknown placeholder @NAME@" for a name `values` does not have.
Result<std::string> fill_placeholders(std::string_view text,
                                      const std::vector<Placeholder>& values);

}  // namespace ostrel
