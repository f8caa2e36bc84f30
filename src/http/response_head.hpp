#pragma once

#include <optional>
#include <string_view>

#include "http/transport_failure.hpp"

namespace ostrel::http {

/// Checks one line of an answer's head as libcurl hands it over: the status line or one header
/// line, with its line ending. Empty when the line may be used, else the failure that ends the
/// request. libcurl lets through control characters (a bare CR included) inside a line, header
/// names that are not tokens, and a Content-Length too large to hold; none of these is a head
/// this client will act on. The failure names a header, never its value.
std::optional<TransportFailure> check_head_line(std::string_view line);

}  // namespace ostrel::http
