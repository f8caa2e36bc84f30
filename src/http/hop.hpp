#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "http/curl_api.hpp"
#include "http/request_body.hpp"

// One hop of a request: one request sent and the one answer it gets, as libcurl's callbacks see
// them. The callbacks only record; what the hop came to is decided afterwards (hop_outcome).
namespace ostrel::http {

/// What becomes of the answer's body, settled when its head is complete.
enum class BodyFate {
  Undecided,   // the head is not complete yet
  Drop,        // a redirect that will be followed
  Keep,        // kept whole
  KeepCapped,  // a failure status: kept up to kErrorBodyLimit, to be shown
  Overflowed,  // a failure status whose body passed the limit: nothing kept, transfer ended
  Stream,      // handed to the policy's sink
  Stop,        // not wanted: the transfer ends as soon as the body starts
};

struct HopState {
  HopState(const CurlApi& curl, std::string_view method, const Policy& policy,
           const std::vector<BodyPiece>& body)
      : curl(&curl), method(method), policy(&policy), upload(body) {}

  const CurlApi* curl;
  CURL* handle = nullptr;
  std::string_view method;
  const Policy* policy;

  // The answer's head.
  bool status_line_seen = false;  // of the answer being read (reset after an interim answer)
  bool head_complete = false;
  long status = 0;
  std::optional<std::string> location;
  std::optional<TransportFailure> head_fault;  // a line of the head this client will not use

  // The answer's body.
  BodyFate fate = BodyFate::Undecided;
  std::string body;
  std::optional<std::string> body_fault;  // why we ended the body early ourselves

  // The request's body.
  BodyCursor upload;
  std::optional<std::string> upload_fault;  // the body could not be read: the whole message
};

// libcurl's callbacks; `self` is the HopState.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self);
int on_seek(void* self, curl_off_t where, int origin);
int on_progress(void* self, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total,
                curl_off_t up_now);

}  // namespace ostrel::http
