#include "api/request.hpp"

#include "api/credentials.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "util/utf8.hpp"

namespace ostrel::api {
namespace {

http::Request make_request(std::string method, const std::string& url) {
  http::Request request;
  request.method = std::move(method);
  request.url = url;
  return request;
}

Result<json::Document> public_json(http::Request request) {
  const std::string method = request.method;
  const std::string url = request.url;
  auto answer = http::perform(std::move(request), http::Policy{});
  if (!answer) return fail(http_error_message(method, url, answer.error()));
  return json_answer(method, url, std::move(*answer));
}

}  // namespace

void authenticate_request(http::Request& request) {
  if (auto token = load_api_token()) {
    request.headers.push_back({"X-Api-Key", std::move(*token), /*origin_bound=*/true});
  }
}

Result<json::Document> send_for_json(http::Request request) {
  authenticate_request(request);
  return public_json(std::move(request));
}

Result<json::Document> json_answer(std::string_view method, std::string_view url,
                                   http::Answer answer) {
  if (answer.status >= 400) return fail(http_error_message(method, url, answer));
  return read_json_response(std::move(answer));
}

Status download_answer(std::string_view url, const http::Answer& answer) {
  if (answer.status >= 400) return fail(http_error_message("GET", url, answer));
  if (answer.body_failure) {
    return fail("read body from " + std::string(url) + ": " + answer.body_failure->description());
  }
  return {};
}

Status probe_answer(std::string_view url, const http::Answer& answer) {
  if (answer.status >= 500) return fail(http_error_message("GET", url, answer));
  return {};
}

Result<json::Document> read_json_response(http::Answer answer) {
  if (answer.body_failure) {
    const std::string description = answer.body_failure->description();
    if (answer.body_failure->timed_out) return fail("invalid JSON response: " + description);
    return fail("invalid JSON response: Failed to read JSON: " + description);
  }
  auto value = json::parse_owned(std::move(answer.body));
  if (!value)
    return fail("invalid JSON response: Failed to read JSON: " + value.error().to_string());
  return std::move(*value);
}

std::string http_error_message(std::string_view method, std::string_view url,
                               const TransportFailure& failure) {
  return std::string(method) + " " + std::string(url) +
         ": transport error: " + failure.description();
}

std::string http_error_message(std::string_view method, std::string_view url,
                               const http::Answer& answer) {
  const bool readable = !answer.body_too_large && !answer.body_failure;
  return std::string(method) + " " + std::string(url) + ": " + std::to_string(answer.status) +
         ": " + (readable ? utf8::to_lossy(answer.body) : std::string());
}

Result<json::Document> api_get_json(const std::string& url) {
  return send_for_json(make_request("GET", url));
}

Result<json::Document> api_post_json(const std::string& url, const json::Value& body) {
  http::Request request = make_request("POST", url);
  const std::string text = json::write_compact(body);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = {text};
  return send_for_json(std::move(request));
}

Result<json::Document> api_delete(const std::string& url) {
  return send_for_json(make_request("DELETE", url));
}

Result<json::Document> wiki_get_json(const std::string& url) {
  return public_json(make_request("GET", url));
}

Status download(const std::string& url, const http::BodySink& sink) {
  const http::Policy policy{http::BodyUse::Streamed, 400, sink};
  auto answer = http::perform(make_request("GET", url), policy);
  if (!answer) return fail(http_error_message("GET", url, answer.error()));
  return download_answer(url, *answer);
}

Status probe_get(const std::string& url) {
  const http::Policy policy{http::BodyUse::StatusOnly, 500, {}};
  auto answer = http::perform(make_request("GET", url), policy);
  if (!answer) return fail(http_error_message("GET", url, answer.error()));
  return probe_answer(url, *answer);
}

}  // namespace ostrel::api
