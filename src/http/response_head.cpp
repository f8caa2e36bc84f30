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
    return std::nullopt;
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
