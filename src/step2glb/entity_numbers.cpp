#include "step2glb/entity_numbers.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "util/file.hpp"

namespace ostrel::step2glb {
namespace {

// Where the scan is in the text of ISO 10303-21: strings are quoted with ' (a quote inside is
// doubled, which reads as a string ending and another starting at once), comments are /* */.
enum class Place { text, slash, string, comment, comment_star, number };

class Scanner {
 public:
  // Takes the next piece of text; false once a number is too large (see number()).
  bool feed(std::string_view piece) {
    for (const char c : piece) {
      if (!step(c)) return false;
    }
    return true;
  }
  // Ends the text: a number at its very end counts too.
  bool finish() { return place_ != Place::number || fits(); }

  // The number that was too large, as written (its first digits and "…" where it is long).
  std::string number() const { return std::string(digits_.data(), shown_) + (cut_ ? "…" : ""); }

 private:
  bool step(char c) {
    switch (place_) {
      case Place::number:
        if (c >= '0' && c <= '9') {
          if (shown_ < digits_.size()) {
            digits_[shown_++] = c;
          } else {
            cut_ = true;
          }
          // Leading zeros leave the value as it is; it stops growing once it is too large.
          if (value_ <= kLargestEntityNumber) value_ = value_ * 10 + static_cast<unsigned>(c - '0');
          return true;
        }
        if (!fits()) return false;
        place_ = Place::text;
        return step(c);
      case Place::text:
        if (c == '#') {
          place_ = Place::number;
          value_ = 0;
          shown_ = 0;
          cut_ = false;
        } else if (c == '\'') {
          place_ = Place::string;
        } else if (c == '/') {
          place_ = Place::slash;
        }
        return true;
      case Place::slash:
        place_ = Place::text;
        if (c == '*') {
          place_ = Place::comment;
          return true;
        }
        return step(c);
      case Place::string:
        if (c == '\'') place_ = Place::text;
        return true;
      case Place::comment:
        if (c == '*') place_ = Place::comment_star;
        return true;
      case Place::comment_star:
        place_ = c == '/' ? Place::text : c == '*' ? Place::comment_star : Place::comment;
        return true;
    }
    return true;
  }
  bool fits() const { return value_ <= kLargestEntityNumber; }

  Place place_ = Place::text;
  std::uint64_t value_ = 0;
  std::array<char, 24> digits_{};
  std::size_t shown_ = 0;
  bool cut_ = false;
};

}  // namespace

Status check_entity_numbers(int fd) {
  Scanner scanner;
  std::array<char, std::size_t{64} * 1024> buffer;
  bool fits = true;
  for (off_t offset = 0; fits;) {
    const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (n == 0) {
      fits = scanner.finish();
      break;
    }
    fits = scanner.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    offset += n;
  }
  if (fits) return {};
  return fail("names entity #" + scanner.number() + ", past " +
              std::to_string(kLargestEntityNumber) +
              ", the largest entity number OpenCASCADE can hold");
}

}  // namespace ostrel::step2glb
