#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text that came from outside, made safe to show on a terminal: control characters other than
// tab (C0 with the line breaks, DEL and the C1 range U+0080..U+009F) and bytes that are not
// well-formed UTF-8 are shown as escapes, so that they can neither move the cursor, retitle the
// terminal, clear the screen nor forge a line. A line feed reads "\n", a carriage return "\r",
// other C0 and DEL read "\x1b", C1 reads "\u009b", a stray byte reads "\xff". Well-formed text
// without such characters stays byte for byte. Where the program itself breaks a text into lines,
// `keep_line_feeds` leaves its line feeds alone.
namespace ostrel {

/// Where the next character to escape starts at or after `from`, and how many bytes it has;
/// `start` is the text's size when there is none.
struct ControlSpan {
  std::size_t start = 0;
  std::size_t length = 0;
};
ControlSpan next_control(std::string_view text, std::size_t from,
                         bool keep_line_feeds = false) noexcept;

/// The longest escape that one span gives (four stray bytes of "\xNN").
inline constexpr std::size_t kMaxEscapeSize = 16;

/// Writes the escape of `span` into `buffer` (kMaxEscapeSize bytes) and returns its size.
std::size_t write_escape(std::string_view text, ControlSpan span, char* buffer) noexcept;

/// Hands the escaped text to `out` piece by piece, without allocating anything.
template <class Out>
void for_each_visible_piece(std::string_view text, Out&& out, bool keep_line_feeds = false) {
  for (std::size_t done = 0; done < text.size();) {
    const ControlSpan span = next_control(text, done, keep_line_feeds);
    if (span.start > done) out(text.substr(done, span.start - done));
    if (span.start == text.size()) break;
    char buffer[kMaxEscapeSize];
    out(std::string_view(buffer, write_escape(text, span, buffer)));
    done = span.start + span.length;
  }
}

/// The escaped text as one string.
std::string visible_text(std::string_view text);

}  // namespace ostrel
