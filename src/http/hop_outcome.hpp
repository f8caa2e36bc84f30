#pragma once

#include <curl/curl.h>

#include <expected>
#include <string>
#include <variant>

#include "http/hop.hpp"
#include "http/hop_options.hpp"

namespace ostrel::http {

/// How libcurl's run of a hop ended.
struct Performed {
  CURLcode code = CURLE_OK;
  std::string detail;      // libcurl's words for it
  bool connected = false;  // the connection, TLS included, was set up and the request began
};

/// Why an answer's body ended early, in the words of libcurl 7.88 (later releases word it
/// otherwise): the bytes still to come of a declared length (`declared` -1 when none was).
std::string cut_short_detail(curl_off_t declared, curl_off_t received);

/// A redirect answer that is to be followed.
struct Redirect {
  long status = 0;
  std::string location;
};

using HopOutcome = std::variant<Answer, Redirect>;

/// What a hop came to, judged from the hop's own records (head checks, what became of the body)
/// and libcurl's result code, never from libcurl's message text. A failure before the final
/// answer's head is complete is a TransportFailure; one while reading its body is the answer's
/// body_failure.
std::expected<HopOutcome, TransportFailure> classify(HopState& hop, const Performed& performed,
                                                     const ArmedLimits& armed,
                                                     const TimeLimits& limits);

/// The whole-request time limit passed: "operation timed out: the request did not complete
/// within {seconds} seconds".
TransportFailure whole_limit_failure(const TimeLimits& limits);

}  // namespace ostrel::http
