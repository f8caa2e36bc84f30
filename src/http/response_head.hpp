#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "http/transport_failure.hpp"

namespace ostrel::http {

/// The value of a header line (with or without its line end) when it is the named header
/// (compared without regard to case), without its surrounding blanks.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name);

/// Checks one line of an answer's head as libcurl hands it over: the status line or one header
/// line, with its line ending. Empty when the line may be used, else the failure that ends the
/// request. libcurl lets through control characters (a bare CR included) inside a line, header
/// names that are not tokens, and a Content-Length too large to hold; none of these is a head
/// this client will act on. The failure names a header, never its value.
std::optional<TransportFailure> check_head_line(std::string_view line);

/// Checks the lines of an answer's heads in the order they come: each as check_head_line does,
/// and across the lines of one head, that Content-Length is not given twice with different
/// values (a malformed answer whose length cannot be known, RFC 9112 section 6.3; libcurl would
/// take the last). The same value repeated is let through. A status line starts a new head.
class HeadCheck {
 public:
  std::optional<TransportFailure> line(std::string_view line);

 private:
  std::optional<std::uint64_t> length_;  // of the head being read
};

}  // namespace ostrel::http
