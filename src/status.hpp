#pragma once

#include <string_view>

// The console status lines. The escape sequences of the OK, ERROR and Hint tags are always
// written, whatever the stream is; WARN lines carry none. Only the tag is coloured.
namespace ostrel {

/// "OK:" in bold green, a space, the message and a line feed, on standard output.
void print_ok(std::string_view message);

/// "ERROR:" in bold red, a space, the message and a line feed, on standard error.
void print_error(std::string_view message);

/// "Hint:" dimmed, a space, the message and a line feed, on standard error.
void print_hint(std::string_view message);

/// "WARN: ", the message and a line feed, on standard error, without colour.
void print_warn(std::string_view message);

/// Writes text as it is on standard output (result lines such as the molecule list).
void print_plain(std::string_view text);

/// Writes text as it is on standard error (progress lines).
void print_diagnostic(std::string_view text);

}  // namespace ostrel
