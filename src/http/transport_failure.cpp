/*
 * Builds failures and renders them as one line of text, with a fixed phrase for each kind.
 */
#include "http/transport_failure.hpp"

namespace ostrel::http {

const char* kind_text(FailureKind kind) {
  switch (kind) {
    case FailureKind::BadUrl:
      return "Bad URL";
    case FailureKind::UnknownScheme:
      return "Unknown Scheme";
    case FailureKind::DnsFailed:
      return "Dns Failed";
    case FailureKind::ConnectionFailed:
      return "Connection Failed";
    case FailureKind::TooManyRedirects:
      return "Too Many Redirects";
    case FailureKind::BadStatus:
      return "Bad Status";
    case FailureKind::BadHeader:
      return "Bad Header";
    case FailureKind::NetworkError:
      return "Network Error";
  }
  // Reached only by a value outside the enumerators, since every case above returns.
  return "Network Error";
}

std::string TransportFailure::description() const {
  std::string text;
  // Without a url, BadHeader with detail "Header without colon" reads "Bad Header: Header without
  // colon".
  if (!url.empty()) text += url + ": ";
  text += kind_text(kind);
  if (!detail.empty()) text += ": " + detail;
  return text;
}

TransportFailure transport_failure(FailureKind kind, std::string detail) {
  // The other fields keep their defaults; whole_limit_failure, for one, sets timed_out afterwards.
  TransportFailure f;
  f.kind = kind;
  f.detail = std::move(detail);
  return f;
}

}  // namespace ostrel::http
