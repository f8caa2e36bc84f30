#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/time_limits.hpp"
#include "api/transport_failure.hpp"

// A thin layer over libcurl's easy interface: one fresh handle per hop, redirects followed by
// hand, one deadline across all hops, only the built-in root certificates, no proxy.
namespace ostrel::api::http {

struct Header {
  std::string name;
  std::string value;
  bool origin_bound = false;  // a credential: never sent to another origin on a redirect
};

struct Request {
  std::string method;  // GET, POST or DELETE
  std::string url;     // as the caller wrote it
  std::vector<Header> headers;
  // The body as pieces sent one after another, never joined into one buffer. Their total
  // length is declared up front.
  std::vector<std::string_view> body;
};

/// How much of the final answer's body to keep.
enum class BodyUse {
  Whole,       // everything, however large
  StatusOnly,  // nothing unless the status is an error that must be shown
  Streamed,    // handed to Policy::sink piece by piece as it arrives; nothing is kept
};

/// Takes the pieces of a streamed body in order.
using BodySink = std::function<void(std::string_view piece)>;

/// Statuses at or above this are failures whose body text is shown (at most kErrorBodyLimit).
struct Policy {
  BodyUse body = BodyUse::Whole;
  long failure_status = 400;
  BodySink sink;  // with BodyUse::Streamed: the success answer's body goes here
};

inline constexpr std::size_t kErrorBodyLimit = 10 * 1024 * 1024;
inline constexpr int kMaxRedirects = 5;  // the fifth redirect answer in a row fails

struct Answer {
  long status = 0;
  std::string body;
  bool body_too_large = false;                   // an error body past the limit: its text is empty
  std::optional<TransportFailure> body_failure;  // the body could not be read whole
};

/// Sends the request and follows redirects. A failure before the final answer's headers is a
/// TransportFailure; a failure while reading its body is reported inside the Answer.
std::expected<Answer, TransportFailure> perform(Request request, const Policy& policy);

}  // namespace ostrel::api::http
