#pragma once

#include <optional>
#include <string>

namespace ostrel::http {

/// The fixed vocabulary of requests that got no usable answer.
enum class FailureKind {
  BadUrl,
  UnknownScheme,
  DnsFailed,
  ConnectionFailed,
  TooManyRedirects,
  BadStatus,
  BadHeader,
  NetworkError,
};

const char* kind_text(FailureKind kind);

struct TransportFailure {
  FailureKind kind = FailureKind::NetworkError;
  std::string url;         // the URL the failure concerns, when it is not the caller's own
  std::string detail;      // our own or the HTTP library's words
  bool timed_out = false;  // the whole-request time limit passed
  // Set when the request's own body could not be read as it was sent (a file that failed or
  // changed): the complete message, "read {path}: …", shown as it is.
  std::optional<std::string> body_source_failure;

  /// "{url}: {kind}: {detail}", each piece only when present.
  std::string description() const;
};

/// A failure of `kind` with `detail`.
TransportFailure transport_failure(FailureKind kind, std::string detail);

}  // namespace ostrel::http
