#pragma once

#include <span>
#include <string>
#include <string_view>

// The console status lines. The OK, ERROR and Hint tags carry colour escape sequences whatever
// the stream is, unless colours are switched off (NO_COLOR); WARN lines carry none. Only the tag
// is coloured. The message of a status line may hold text from a service or a file, so its
// control characters other than tab, line breaks included, are shown as visible escapes (see
// util/visible_text.hpp): a status line is one line, unless the program itself laid its message
// out in lines (lines_message).
//
// Nothing here allocates memory, so a line can still be written after memory ran out. Every
// write is checked: the first failure on standard output is kept for standard_output_error, and
// standard output is not written again after it. A failure on standard error has nowhere to be
// reported and is dropped.
namespace ostrel {

/// Whether the OK, ERROR and Hint tags carry their colour codes; on until switched off.
void use_status_colours(bool on) noexcept;

/// A message that the program lays out in lines of its own (the STEP converter's install hint),
/// which its status line keeps apart; a line break inside one of the lines (text from outside)
/// is escaped like any other. Such a message is meant to be shown whole: embedded in another
/// message it loses its lines and shows on one.
std::string lines_message(std::span<const std::string_view> lines);

/// "OK:" in bold green, a space, the message and a line feed, on standard output.
void print_ok(std::string_view message) noexcept;

/// "ERROR:" in bold red, a space, the message and a line feed, on standard error.
void print_error(std::string_view message) noexcept;

/// "Hint:" dimmed, a space, the message and a line feed, on standard error.
void print_hint(std::string_view message) noexcept;

/// "WARN: ", the message and a line feed, on standard error, without colour.
void print_warn(std::string_view message) noexcept;

/// Writes text as it is on standard output (result lines such as the molecule list).
void print_plain(std::string_view text) noexcept;

/// Writes text as it is on standard error (progress lines).
void print_diagnostic(std::string_view text) noexcept;

/// The errno of the first write to standard output that did not go through whole (ENOSPC,
/// EIO, EBADF, EPIPE …), or 0 when every write so far succeeded.
int standard_output_error() noexcept;

}  // namespace ostrel
