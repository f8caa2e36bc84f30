/*
 * Judges a finished HTTP answer by its status first and its body second, so an error status is
 * reported even when the body also failed.
 */
#include "api/answer.hpp"

#include "api/request.hpp"

namespace ostrel::api {

Result<json::Value> json_answer(std::string_view method, std::string_view url,
                                const http::Answer& answer) {
  if (answer.status >= 400) return fail(http_error_message(method, url, answer));
  return read_json_response(answer);
}

Status download_answer(std::string_view url, const http::Answer& answer) {
  if (answer.status >= 400) return fail(http_error_message("GET", url, answer));
  if (answer.body_failure) {
    return fail("read body from " + std::string(url) + ": " + answer.body_failure->description());
  }
  return {};
}

Status probe_answer(std::string_view url, const http::Answer& answer) {
  // A 404 passes here, though it would fail the other two.
  if (answer.status >= 500) return fail(http_error_message("GET", url, answer));
  return {};
}

}  // namespace ostrel::api
