#include "step2glb/step_text.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <string_view>

#include "util/file.hpp"

namespace ostrel::step2glb {

// Where the scan is in the text of ISO 10303-21: strings are quoted with ' (a quote inside is
// doubled, which reads as a string ending and another starting at once), comments are /* */.
// At the top level (outside parentheses) the text is a list of statements ended by ';'; one that
// starts with an entity number is an entity instance, whose number must be followed by '='.
struct StepTextStream::Scan {
  enum class Place { text, slash, string, comment, comment_star, number };
  enum class Statement { start, named, body };

  // `comments`: the comment bytes of a part file's model so far, null for a model itself.
  explicit Scan(std::uint64_t* comments) : comment_bytes(comments) {}

  // Takes the next piece of text, adding it to `out` (when given) without its comments; false
  // once the text is refused (see why).
  bool feed(std::string_view piece, std::string* out) {
    sink = out;
    for (const char c : piece) {
      if (!step(c)) return false;
      ++at;
    }
    return true;
  }

  // Ends the text: a number or a slash at its very end counts too.
  bool finish(std::string* out) {
    sink = out;
    if (place == Place::number) return end_number() && flush_number();
    if (place == Place::slash) emit('/');
    return true;
  }

  bool step(char c) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == 0) return malformed("a NUL byte");
    switch (place) {
      case Place::number:
        if (c >= '0' && c <= '9') {
          if (shown < digits.size()) {
            digits[shown++] = c;
          } else {
            cut = true;
          }
          // Leading zeros leave the value as it is and go out at once; the value stops growing
          // once it is too large, and its digits are held until the number ends.
          if (value == 0 && c == '0') {
            emit(c);
          } else if (value <= kLargestEntityNumber) {
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value <= kLargestEntityNumber) held[held_size++] = c;
          }
          return true;
        }
        if (shown == 0) return malformed("\"#\" without an entity number");
        if (!end_number() || !flush_number()) return false;
        place = Place::text;
        if (statement == Statement::start && depth.empty()) statement = Statement::named;
        return step(c);
      case Place::text:
        return text(c, byte);
      case Place::slash:
        place = Place::text;
        if (c == '*') {
          place = Place::comment;
          comment_length = 0;
          emit(' ');
          return true;
        }
        if (statement == Statement::named) {
          return malformed("entity #" + number() + " is not followed by \"=\"");
        }
        emit('/');
        return step(c);
      case Place::string:
        if (c == '\'') place = Place::text;
        emit(c);
        return true;
      case Place::comment:
        if (c == '*') place = Place::comment_star;
        return commented();
      case Place::comment_star:
        place = c == '/' ? Place::text : c == '*' ? Place::comment_star : Place::comment;
        return place == Place::text || commented();
    }
    return true;
  }

  bool text(char c, unsigned char byte) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    if ((byte < 0x20 && !space) || byte == 0x7f) {
      std::array<char, 8> code{};
      std::snprintf(code.data(), code.size(), "0x%02X", byte);
      return malformed(std::string("a control character (") + code.data() + ")");
    }
    if (c == '/') {
      place = Place::slash;
      return true;
    }
    if (statement == Statement::named && !space) {
      if (c != '=') return malformed("entity #" + number() + " is not followed by \"=\"");
      statement = Statement::body;
    }
    switch (c) {
      case '#':
        place = Place::number;
        value = 0;
        shown = 0;
        held_size = 0;
        cut = false;
        emit(c);
        return true;
      case '\'':
        place = Place::string;
        break;
      case '(':
        if (depth.size() == kDeepestList) {
          return refuse("lists nested more than " + std::to_string(kDeepestList) +
                        " deep at byte " + std::to_string(at) + ", the most ostrel-step2glb reads");
        }
        depth.push_back(1);
        break;
      case ')':
        if (depth.empty()) return malformed("\")\" without \"(\"");
        if (!counted(depth.back())) return false;
        depth.pop_back();
        break;
      case ',':
        if (!depth.empty() && ++depth.back() > kLongestList) {
          return refuse("a list of more than " + std::to_string(kLongestList) +
                        " parameters at byte " + std::to_string(at) +
                        ", the most ostrel-step2glb reads");
        }
        break;
      case ';':
        if (!depth.empty()) return malformed("\";\" inside a list");
        statement = Statement::start;
        break;
      default:
        if (statement == Statement::start && !space) statement = Statement::body;
        break;
    }
    emit(c);
    return true;
  }

  // A list of `items` has ended: its work counts.
  bool counted(std::uint64_t items) {
    list_work += items * items;
    if (list_work <= kMostListWork) return true;
    return refuse(
        "its lists hold more parameters than ostrel-step2glb reads (the squares of "
        "their lengths add up to more than " +
        std::to_string(kMostListWork) + ")");
  }

  // One more byte of a comment, which a part file keeps for OpenCASCADE to read.
  bool commented() {
    if (comment_bytes == nullptr) return true;
    ++comment_length;
    ++*comment_bytes;
    if (comment_length > kLongestPartFileComment) {
      return refuse("a comment longer than " + std::to_string(kLongestPartFileComment) +
                    " bytes at byte " + std::to_string(at) +
                    ", the most a part file may hold (a STEP file given may hold any)");
    }
    if (*comment_bytes > kMostPartFileComments) {
      return refuse("its part files hold more than " + std::to_string(kMostPartFileComments) +
                    " bytes of comments, the most ostrel-step2glb reads in part files (a STEP "
                    "file given may hold any)");
    }
    return true;
  }

  bool end_number() {
    if (value <= kLargestEntityNumber) return true;
    return refuse("names entity #" + number() + ", past " + std::to_string(kLargestEntityNumber) +
                  ", the largest entity number OpenCASCADE can hold");
  }

  bool flush_number() {
    for (std::size_t i = 0; i < held_size; ++i) emit(held[i]);
    held_size = 0;
    return true;
  }

  void emit(char c) const {
    if (sink != nullptr) *sink += c;
  }

  bool malformed(const std::string& what) {
    return refuse("malformed STEP text at byte " + std::to_string(at) + ": " + what);
  }

  bool refuse(std::string text) {
    why = std::move(text);
    return false;
  }

  // The number that was too large, as written (its first digits and "…" where it is long).
  std::string number() const { return std::string(digits.data(), shown) + (cut ? "…" : ""); }

  std::string* sink = nullptr;
  std::uint64_t at = 0;
  Place place = Place::text;
  Statement statement = Statement::start;
  std::uint64_t value = 0;
  std::array<char, 24> digits{};
  std::size_t shown = 0;
  bool cut = false;
  std::array<char, 10> held{};  // the digits of a number that fits, but for leading zeros
  std::size_t held_size = 0;
  std::vector<std::uint64_t> depth;  // the parameters of each open list so far
  std::uint64_t list_work = 0;
  std::uint64_t comment_length = 0;
  std::uint64_t* comment_bytes;
  std::string why;
};

namespace {

constexpr std::size_t kPiece = std::size_t{64} * 1024;

// The next piece of the `size` bytes of `fd` at `offset`: empty at the end; fails when the file
// holds more or less than its size says.
Result<std::size_t> read_piece(int fd, std::uint64_t size, std::uint64_t offset, char* buffer) {
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, size - offset));
  // One byte more than the size says, at the end, tells a file whose content is longer.
  const std::size_t asked = wanted == 0 ? 1 : wanted;
  for (;;) {
    const ssize_t n = ::pread(fd, buffer, asked, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(os_error_text(errno));
    if (wanted == 0 && n > 0) return fail("the file holds more than its size says (it grew?)");
    if (wanted != 0 && n == 0) return fail("the file holds less than its size says (it shrank?)");
    return static_cast<std::size_t>(n);
  }
}

}  // namespace

Status check_step_text(int fd, std::uint64_t size, std::uint64_t* part_file_comments) {
  StepTextStream::Scan scan(part_file_comments);
  std::vector<char> buffer(kPiece);
  for (std::uint64_t offset = 0;;) {
    const Result<std::size_t> n = read_piece(fd, size, offset, buffer.data());
    if (!n) return fail(n.error());
    if (*n == 0) break;
    if (!scan.feed(std::string_view(buffer.data(), *n), nullptr)) return fail(scan.why);
    offset += *n;
  }
  if (!scan.finish(nullptr)) return fail(scan.why);
  return {};
}

StepTextStream::StepTextStream(int fd, std::uint64_t size)
    : fd_(fd), size_(size), piece_(kPiece), scan_(std::make_unique<Scan>(nullptr)) {
  text_.reserve(kPiece);
}

StepTextStream::~StepTextStream() = default;

StepTextStream::int_type StepTextStream::underflow() {
  while (gptr() == egptr()) {
    if (ended_ || !failure_.empty()) return traits_type::eof();
    text_.clear();
    const Result<std::size_t> n = read_piece(fd_, size_, offset_, piece_.data());
    if (!n) {
      failure_ = n.error();
    } else if (*n == 0) {
      ended_ = true;
      if (!scan_->finish(&text_)) failure_ = scan_->why;
    } else {
      offset_ += *n;
      if (!scan_->feed(std::string_view(piece_.data(), *n), &text_)) failure_ = scan_->why;
    }
    // A piece that failed goes nowhere: OpenCASCADE reads only text that passed.
    if (!failure_.empty()) return traits_type::eof();
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }
  return traits_type::to_int_type(*gptr());
}

}  // namespace ostrel::step2glb
