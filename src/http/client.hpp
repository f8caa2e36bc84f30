#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/request_body.hpp"
#include "http/time_limits.hpp"
#include "http/transport_failure.hpp"
#include "util/reserved_buffer.hpp"
#include "util/result.hpp"

// A thin layer over libcurl's easy interface: one fresh handle per hop, redirects followed by
// hand, one deadline across all hops, only the built-in root certificates, no proxy.
namespace ostrel::http {

struct Header {
  std::string name;
  std::string value;
  bool origin_bound = false;  // a credential: never sent to another origin on a redirect
};

struct Request {
  std::string method;  // GET, POST or DELETE
  std::string url;     // as the caller wrote it
  std::vector<Header> headers;
  // The body as pieces sent one after another, never joined into one buffer: bytes in memory
  // and files on disk. Their total length is declared up front.
  RequestBody body;
};

/// What becomes of the body of a final answer whose status is below Policy::failure_status.
/// (A failure status keeps at most kErrorBodyLimit bytes, to be shown; a redirect that is
/// followed has its body dropped.)
enum class BodyUse {
  Keep,    // held whole in Answer::body, up to Policy::kept_body_limit bytes (decoded)
  Stream,  // handed to Policy::sink piece by piece as it arrives; nothing is kept
  Skip,    // not read at all: only the status counts
};

/// Takes the pieces of a streamed body in order. A failure ends the transfer and becomes the
/// answer's body_failure.
using BodySink = std::function<Status(std::string_view piece)>;

/// Told how a transfer goes, so that it can be shown. Both are optional.
struct ProgressCallbacks {
  // Bytes sent (while a body is being sent) or received so far, and the total when it is known
  // (0 when it is not).
  std::function<void(std::uint64_t done, std::uint64_t total)> update;
  // The transfer of one hop has ended, however it went.
  std::function<void()> finished;
};

/// How every request of a run is made.
struct Settings {
  TimeLimits limits;
  // The root certificates to trust, as PEM; empty means the built-in Mozilla roots. Only a
  // program built for tests trusts anything else.
  std::string_view roots;
};

/// The most bytes a kept body may have once decoded: far more than any real answer of the
/// services, and a bound on what a hostile one costs, whatever its compression ratio.
inline constexpr std::size_t kKeptBodyLimit = std::size_t{512} * 1024 * 1024;

struct Policy {
  BodyUse body = BodyUse::Keep;
  long failure_status = 400;  // statuses at or above this are failures whose body is shown
  BodySink sink;              // with BodyUse::Stream
  std::size_t kept_body_limit = kKeptBodyLimit;  // with BodyUse::Keep
  Settings settings;
  ProgressCallbacks progress;
};

inline constexpr std::size_t kErrorBodyLimit = std::size_t{10} * 1024 * 1024;
inline constexpr int kMaxRedirects = 5;  // the fifth redirect answer in a row fails

struct Answer {
  long status = 0;
  ReservedBuffer body;
  bool body_too_large = false;                   // an error body past the limit: its text is empty
  std::optional<TransportFailure> body_failure;  // the body could not be read whole
};

/// Sends the request and follows redirects. A failure before the final answer's head is a
/// TransportFailure; a failure while reading its body is reported inside the Answer.
std::expected<Answer, TransportFailure> perform(Request request, const Policy& policy);

}  // namespace ostrel::http
