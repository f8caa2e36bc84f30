// How a made-up final answer becomes a result: the JSON operations, the download and the health
// probe, then what the commands read from a JSON answer. Every answer gives a value or the fixed
// failure wording; error texts are UTF-8 and show the body as lossy text.
//
// Input: two bytes of status (big-endian), one byte of flags (1: the error body was past the
// limit, 2: the body could not be read whole, 4: ... because the time limit passed), then the
// body.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "api/answer.hpp"
#include "api/halvane.hpp"
#include "api/request.hpp"
#include "fuzz_check.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "util/utf8.hpp"
#include "wiki/page_files.hpp"

namespace {

using ostrel::fuzz::check;
namespace api = ostrel::api;
namespace http = ostrel::http;

constexpr std::string_view kUrl = "https://halvane.example/api/molecules/lab/Board";

void check_status_failure(const std::string& message, std::string_view method,
                          const http::Answer& answer, std::string_view body) {
  const std::string prefix =
      std::string(method) + " " + std::string(kUrl) + ": " + std::to_string(answer.status) + ": ";
  check(message.starts_with(prefix), "status failure without method, URL and status", message);
  const std::string_view text = std::string_view(message).substr(prefix.size());
  check(ostrel::utf8::is_valid(text), "status failure text is not UTF-8", message);
  if (answer.body_too_large || answer.body_failure) {
    check(text.empty(), "an unreadable body was shown", message);
  } else if (ostrel::utf8::is_valid(body)) {
    check(text == body, "a UTF-8 body was not shown as it is", message);
  }
}

void use_json_answer(ostrel::json::Node value) {
  // What the commands read from answers; each must cope with any shape.
  (void)api::halvane::job_id(value);
  (void)api::halvane::created_version(value);
  (void)api::halvane::imported_version(value);
  (void)ostrel::classify_page_files(ostrel::listed_file_paths(value));
  (void)ostrel::json::write_pretty(value, [](std::string_view) {});
}

// An answer as the transport would hand it over: status, flags and body from the input.
http::Answer made_up(const std::uint8_t* data, std::string_view body) {
  http::Answer answer;
  answer.status = static_cast<long>(data[0]) << 8 | data[1];
  const std::uint8_t flags = data[2];
  answer.body_too_large = (flags & 1) != 0;
  if ((flags & 2) != 0) {
    http::TransportFailure failure;
    failure.kind = http::FailureKind::NetworkError;
    failure.detail = "Failure when receiving data from the peer";
    failure.timed_out = (flags & 4) != 0;
    answer.body_failure = failure;
  }
  answer.body = ostrel::ReservedBuffer(body.size());
  check(answer.body.append(body).has_value(), "the body could not be held");
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 3, size - 3);
  // The JSON judgement takes its answer over; the other two only borrow theirs.
  const http::Answer answer = made_up(data, body);
  auto json = api::json_answer("GET", kUrl, made_up(data, body));
  if (answer.status >= 400) {
    check(!json, "an error status gave a value");
    check_status_failure(json.error(), "GET", answer, body);
  } else if (answer.body_failure) {
    check(!json, "an unreadable body gave a value");
    check(json.error().starts_with("invalid JSON response: "), "unexpected body failure wording",
          json.error());
  } else {
    const auto parsed = ostrel::json::parse(body);
    check(json.has_value() == parsed.has_value(), "judged unlike the JSON reader", body);
    if (json) {
      use_json_answer(*json);
    } else {
      check(json.error() ==
                "invalid JSON response: Failed to read JSON: " + parsed.error().to_string(),
            "unexpected invalid JSON wording", json.error());
    }
  }

  auto probe = api::probe_answer(kUrl, answer);
  check(probe.has_value() == (answer.status < 500), "probe judged the wrong statuses");
  if (!probe) check_status_failure(probe.error(), "GET", answer, body);

  auto download = api::download_answer(kUrl, answer);
  if (answer.status >= 400) {
    check(!download, "a download with an error status succeeded");
    check_status_failure(download.error(), "GET", answer, body);
  } else if (answer.body_failure) {
    check(!download && download.error().starts_with("read body from " + std::string(kUrl) + ": "),
          "unexpected download failure wording");
  } else {
    check(download.has_value(), "a download that arrived whole failed");
  }
  return 0;
}
