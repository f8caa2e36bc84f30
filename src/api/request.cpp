/*
 * Turns each API operation into one call of the session's transport and its outcome into a result
 * or a message. The JSON operations meet in public_json, and the authenticated ones pass through
 * send_for_json first, which adds the token. Downloads and probes call the transport themselves,
 * since they need another body mode or failure status. In each case a transport failure is
 * reported here, while an answer goes on to a function that judges it.
 */
#include "api/request.hpp"

#include "api/answer.hpp"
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

http::Policy policy_for(const Session& session, http::BodyUse body, long failure_status) {
  http::Policy policy;
  policy.body = body;
  policy.failure_status = failure_status;
  policy.settings = session.settings;
  policy.progress = session.progress;
  return policy;
}

Result<json::Document> public_json(const Session& session, http::Request request) {
  // Copied before the request is moved into the transport, as the messages below still need both.
  const std::string method = request.method;
  const std::string url = request.url;
  auto answer =
      session.transport(std::move(request), policy_for(session, http::BodyUse::Keep, 400));
  if (!answer) return fail(http_error_message(method, url, answer.error()));
  return json_answer(method, url, std::move(*answer));
}

}  // namespace

void authenticate_request(const Session& session, http::Request& request) {
  if (auto token = load_api_token(session.environment)) {
    // Marked origin_bound so that a redirect to another origin does not carry the token along.
    request.headers.push_back({"X-Api-Key", std::move(*token), /*origin_bound=*/true});
  }
}

Result<json::Document> send_for_json(const Session& session, http::Request request) {
  authenticate_request(session, request);
  return public_json(session, std::move(request));
}

Result<json::Document> read_json_response(http::Answer answer) {
  // Checked before parsing, since a body cut short would otherwise be reported as a syntax error
  // and hide the real cause.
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
                               const http::TransportFailure& failure) {
  // The trouble lay in reading the body to be sent, so its message stands alone, without method,
  // URL or "transport error".
  if (failure.body_source_failure) return *failure.body_source_failure;
  return std::string(method) + " " + std::string(url) +
         ": transport error: " + failure.description();
}

std::string http_error_message(std::string_view method, std::string_view url,
                               const http::Answer& answer) {
  // A 404 with the body "gone" gives "GET {url}: 404: gone"; if the body was too large or
  // unreadable, the message stops after "404: ".
  const bool readable = !answer.body_too_large && !answer.body_failure;
  return std::string(method) + " " + std::string(url) + ": " + std::to_string(answer.status) +
         ": " + (readable ? utf8::to_lossy(answer.body.view()) : std::string());
}

Result<json::Document> api_get_json(const Session& session, const std::string& url) {
  return send_for_json(session, make_request("GET", url));
}

Result<json::Document> api_post_json(const Session& session, const std::string& url,
                                     const json::Value& body) {
  http::Request request = make_request("POST", url);
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = {http::SharedBytes(json::write_compact(body))};
  return send_for_json(session, std::move(request));
}

Result<json::Document> api_delete(const Session& session, const std::string& url) {
  return send_for_json(session, make_request("DELETE", url));
}

Result<json::Document> wiki_get_json(const Session& session, const std::string& url) {
  return public_json(session, make_request("GET", url));
}

Status download(const Session& session, const std::string& url, const http::BodySink& sink) {
  http::Policy policy = policy_for(session, http::BodyUse::Stream, 400);
  // policy_for leaves the sink unset, so it has to be added before the transport streams the body.
  policy.sink = sink;
  auto answer = session.transport(make_request("GET", url), policy);
  if (!answer) return fail(http_error_message("GET", url, answer.error()));
  return download_answer(url, *answer);
}

Status probe_get(const Session& session, const std::string& url) {
  auto answer =
      session.transport(make_request("GET", url), policy_for(session, http::BodyUse::Skip, 500));
  // Only a missing answer fails here; with the limit at 500, a 404 still shows that the service
  // responds.
  if (!answer) return fail(http_error_message("GET", url, answer.error()));
  return probe_answer(url, *answer);
}

}  // namespace ostrel::api
