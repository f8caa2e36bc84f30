#include "http/hop_outcome.hpp"

namespace ostrel::http {
namespace {

bool is_connection_failure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return true;
    default:
      return false;
  }
}

// A reply libcurl would not read as HTTP/1.x: the fault lies in the status line when none was
// handed over yet, else in a header line of the head that was being read.
FailureKind malformed_reply_kind(const HopState& hop) {
  if (!hop.status_line_seen) return FailureKind::BadStatus;
  if (!hop.head_complete) return FailureKind::BadHeader;
  return FailureKind::NetworkError;
}

TransportFailure time_limit_failure(const Performed& performed, const ArmedLimits& armed,
                                    const TimeLimits& limits) {
  if (!performed.connected && armed.connect_limit_binding) {
    return transport_failure(
        FailureKind::ConnectionFailed,
        "connection timed out after " + std::to_string(limits.connect.count()) + " seconds");
  }
  return whole_limit_failure(limits);
}

TransportFailure libcurl_failure(const HopState& hop, const Performed& performed,
                                 const ArmedLimits& armed, const TimeLimits& limits) {
  const CURLcode code = performed.code;
  if (code == CURLE_OPERATION_TIMEDOUT) return time_limit_failure(performed, armed, limits);
  FailureKind kind = FailureKind::NetworkError;
  if (code == CURLE_URL_MALFORMAT) {
    kind = FailureKind::BadUrl;
  } else if (code == CURLE_COULDNT_RESOLVE_HOST) {
    kind = FailureKind::DnsFailed;
  } else if (is_connection_failure(code)) {
    kind = FailureKind::ConnectionFailed;
  } else if (code == CURLE_UNSUPPORTED_PROTOCOL || code == CURLE_WEIRD_SERVER_REPLY) {
    // The scheme is checked before anything is sent, so an unsupported protocol here is an
    // answer that is not HTTP/1.x at all.
    kind = malformed_reply_kind(hop);
  }
  return transport_failure(kind, performed.detail);
}

// Why the hop ended without a complete answer, or with a body that could not be read.
TransportFailure hop_failure(const HopState& hop, const Performed& performed,
                             const ArmedLimits& armed, const TimeLimits& limits) {
  if (hop.upload_fault) {
    TransportFailure f = transport_failure(FailureKind::NetworkError, *hop.upload_fault);
    f.body_source_failure = *hop.upload_fault;
    return f;
  }
  if (hop.head_fault) return *hop.head_fault;
  if (hop.out_of_time) return whole_limit_failure(limits);
  if (hop.body_fault) return transport_failure(FailureKind::NetworkError, *hop.body_fault);
  if (performed.code == CURLE_OK) {
    // libcurl ends the transfer without complaint when the connection closes inside the head.
    return transport_failure(FailureKind::NetworkError,
                             "the connection closed before the answer's head ended");
  }
  return libcurl_failure(hop, performed, armed, limits);
}

}  // namespace

std::string cut_short_detail(curl_off_t declared, curl_off_t received) {
  if (declared < 0 || received > declared) {
    return "transfer closed with outstanding read data remaining";
  }
  return "transfer closed with " + std::to_string(declared - received) + " bytes remaining to read";
}

TransportFailure whole_limit_failure(const TimeLimits& limits) {
  TransportFailure f = transport_failure(FailureKind::NetworkError,
                                         "operation timed out: the request did not complete "
                                         "within " +
                                             std::to_string(limits.request.count()) + " seconds");
  f.timed_out = true;
  return f;
}

std::expected<HopOutcome, TransportFailure> classify(HopState& hop, const Performed& performed,
                                                     const ArmedLimits& armed,
                                                     const TimeLimits& limits) {
  // A body that could not be sent as announced fails the request whatever came back.
  if (!hop.head_complete || hop.upload_fault) {
    return std::unexpected(hop_failure(hop, performed, armed, limits));
  }
  if (hop.fate == BodyFate::Drop) {
    // Ended with its head on purpose: a redirect's body is not needed.
    if (performed.code != CURLE_OK && !hop.ended_at_head) {
      return std::unexpected(hop_failure(hop, performed, armed, limits));
    }
    return Redirect{hop.status, *hop.location};
  }
  Answer answer;
  answer.status = hop.status;
  answer.body_too_large = hop.fate == BodyFate::Overflowed;
  // A body not wanted, or past the error limit, was ended on purpose.
  const bool ended_on_purpose = hop.fate == BodyFate::Stop || answer.body_too_large;
  // A body may also be unreadable although libcurl saw nothing wrong: its coding is one this
  // client cannot decode, or its coded stream ended early.
  if ((performed.code != CURLE_OK || hop.body_fault || hop.out_of_time) && !ended_on_purpose) {
    answer.body_failure = hop_failure(hop, performed, armed, limits);
  } else {
    answer.body = std::move(hop.body);
    answer.body.shrink_to_fit();  // the bound's address space is not needed any more
  }
  return answer;
}

}  // namespace ostrel::http
