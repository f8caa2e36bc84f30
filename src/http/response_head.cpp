#include "http/response_head.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "util/text.hpp"

namespace ostrel::http {
namespace {

bool is_control(char c) {
  const auto b = static_cast<unsigned char>(c);
  return (b < 0x20 && b != '\t') || b == 0x7F;
}

bool is_token_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  if (b >= '0' && b <= '9') return true;
  if ((b | 0x20) >= 'a' && (b | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// A length as a header gives it: decimal digits only, within what a signed 64-bit number holds.
std::optional<std::uint64_t> parse_length(std::string_view text) {
  if (text.empty() ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

std::string_view without_line_end(std::string_view line) {
  if (line.ends_with("\r\n")) {
    line.remove_suffix(2);
  } else if (line.ends_with('\n')) {
    line.remove_suffix(1);
  }
  return line;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The status code of a status line that starts "HTTP/d.d ", read as libcurl 7.88 reads it
// (blanks before it skipped, a sign taken, at most three characters) and refused as it refuses
// it: later releases let some of these through, or word them otherwise, and the answer is the
// same whichever libcurl the program runs with. Lines of another form are libcurl's to judge.
std::optional<TransportFailure> check_status_code(std::string_view line) {
  if (line.size() < 9 || !is_digit(line[5]) || line[6] != '.' || !is_digit(line[7]) ||
      line[8] != ' ') {
    return std::nullopt;
  }
  std::string_view rest = line.substr(9);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  const bool signed_code = !rest.empty() && (rest.front() == '+' || rest.front() == '-');
  const std::size_t first = signed_code ? 1 : 0;
  std::size_t end = first;
  while (end < rest.size() && end < 3 && is_digit(rest[end])) ++end;
  if (end == first) {
    return transport_failure(FailureKind::BadStatus, "Unsupported HTTP version in response");
  }
  const bool three_digits = !signed_code && end == 3 && rest.front() != '0';
  const bool fourth_digit = end < rest.size() && is_digit(rest[end]);
  if (!three_digits || fourth_digit) {
    return transport_failure(FailureKind::BadStatus, "Unsupported response code in HTTP response");
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  line = without_line_end(line);
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !ascii_iequals(line.substr(0, colon), name)) {
    return std::nullopt;
  }
  return trim_blanks(line.substr(colon + 1));
}

std::optional<TransportFailure> check_head_line(std::string_view line) {
  line = without_line_end(line);
  if (line.empty()) return std::nullopt;  // the end of the head

  const bool has_control = std::any_of(line.begin(), line.end(), is_control);
  if (line.starts_with("HTTP/")) {
    if (has_control)
      return transport_failure(FailureKind::BadStatus, "control character in the status line");
    return check_status_code(line);
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // A continuation of the previous header's value.
    if (has_control)
      return transport_failure(FailureKind::BadHeader, "control character in a folded header");
    return std::nullopt;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos)
    return transport_failure(FailureKind::BadHeader, "Header without colon");
  const std::string_view name = line.substr(0, colon);
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char))
    return transport_failure(FailureKind::BadHeader, "a header name that is not a token");
  if (has_control)
    return transport_failure(FailureKind::BadHeader,
                             "control character in header " + std::string(name));
  if (ascii_iequals(name, "Content-Length") && !parse_length(trim_blanks(line.substr(colon + 1))))
    return transport_failure(FailureKind::BadHeader,
                             "header " + std::string(name) + " holds no valid length");
  return std::nullopt;
}

std::optional<TransportFailure> HeadCheck::line(std::string_view line) {
  if (auto fault = check_head_line(line)) return fault;
  line = without_line_end(line);
  if (line.starts_with("HTTP/")) {
    length_.reset();
  } else if (const auto value = header_value(line, "content-length")) {
    const std::optional<std::uint64_t> length = parse_length(*value);  // valid: checked above
    if (length_ && length != length_) {
      return transport_failure(FailureKind::BadHeader,
                               "header Content-Length given twice with different values");
    }
    length_ = length;
  }
  return std::nullopt;
}

}  // namespace ostrel::http
