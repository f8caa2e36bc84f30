#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/client.hpp"
#include "http/content_coding.hpp"
#include "http/curl_api.hpp"
#include "http/request_body.hpp"
#include "http/response_head.hpp"
#include "util/reserved_buffer.hpp"

// One hop of a request: one request sent and the one answer it gets, as libcurl's callbacks see
// them. The callbacks only record; what the hop came to is decided afterwards (hop_outcome).
namespace ostrel::http {

/// What becomes of the answer's body, settled when its head is complete.
enum class BodyFate {
  Undecided,   // the head is not complete yet
  Drop,        // a redirect that will be followed: the transfer ends with the head
  Keep,        // kept whole, up to the policy's kept_body_limit
  KeepCapped,  // a failure status: kept up to kErrorBodyLimit, to be shown
  Overflowed,  // a failure status whose body passed the limit: nothing kept, transfer ended
  Stream,      // handed to the policy's sink
  Stop,        // not wanted: the transfer ends with the head
};

struct HopState {
  using Clock = std::chrono::steady_clock;

  HopState(const CurlApi& curl, std::string_view method, const Policy& policy, RequestBody body,
           Clock::time_point deadline = Clock::time_point::max())
      : curl(&curl), method(method), policy(&policy), deadline(deadline), upload(std::move(body)) {}

  const CurlApi* curl;
  CURL* handle = nullptr;
  std::string_view method;
  const Policy* policy;
  // The end of the whole request's time, checked while a body is decoded: one piece of a
  // gzip-coded body can take long to decode, and libcurl looks at the clock only between pieces.
  Clock::time_point deadline;

  // The answer's head.
  bool status_line_seen = false;  // of the answer being read (reset after an interim answer)
  bool head_complete = false;
  long status = 0;
  std::optional<std::string> location;
  std::string content_encoding;                // every Content-Encoding value, joined by commas
  HeadCheck head_check;                        // the lines of the head seen so far
  std::optional<TransportFailure> head_fault;  // a line of the head this client will not use

  // The answer's body.
  BodyFate fate = BodyFate::Undecided;
  bool ended_at_head = false;  // the body was not wanted: the transfer was ended after the head
  std::unique_ptr<GzipDecoder> decoder;  // for a gzip-coded body that is read
  ReservedBuffer body;
  std::optional<std::string> body_fault;  // why the body could not be read, found by us
  bool out_of_time = false;  // the body was still being decoded when the deadline passed

  // The request's body.
  BodyCursor upload;
  std::optional<std::string> upload_fault;  // the body could not be read: the whole message
};

// libcurl's callbacks; `self` is the HopState. None lets an exception through to libcurl: each
// records it as the hop's failure and ends the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) noexcept;
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) noexcept;
std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self) noexcept;
int on_seek(void* self, curl_off_t where, int origin) noexcept;
int on_progress(void* self, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total,
                curl_off_t up_now) noexcept;

/// The transfer has ended without a failure of libcurl's: a decoded body must have ended
/// cleanly, else the body could not be read (body_fault).
void finish_body(HopState& hop);

}  // namespace ostrel::http
