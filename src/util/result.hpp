#pragma once

#include <expected>
#include <string>
#include <utility>

namespace ostrel {

/// A failure message that is ready to show to the user: its text, and whether the program laid
/// it out in lines of its own (Failure::in_lines). That layout is known only to the value made
/// by in_lines and its copies, never read from the text, so nothing inside a text (a service's
/// answer, a file name) can claim it; a text built from a failure (prefixed, embedded, taken as
/// a std::string) is plain text again and shows on one line.
class Failure : public std::string {
 public:
  Failure() = default;
  // Any text is a failure message: results built from a text take it as it is.
  Failure(std::string text) : std::string(std::move(text)) {}

  /// A message that the program itself laid out in lines, joined by line feeds; each line must
  /// already be safe to show (see util/visible_text.hpp).
  static Failure in_lines(std::string joined) {
    Failure failure(std::move(joined));
    failure.in_lines_ = true;
    return failure;
  }

  /// Whether its line feeds are the program's own layout.
  bool laid_out_in_lines() const noexcept { return in_lines_; }

 private:
  bool in_lines_ = false;
};

/// A value or a failure message.
template <class T>
using Result = std::expected<T, Failure>;

/// Success without a value, or a failure message.
using Status = std::expected<void, Failure>;

/// Builds the failure side of a Result or Status.
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

/// The same for a failure passed on as it came, which keeps its layout.
inline std::unexpected<Failure> fail(Failure failure) {
  return std::unexpected<Failure>(std::move(failure));
}

}  // namespace ostrel
