#pragma once

#include <string>
#include <string_view>

#include "api/http_client.hpp"
#include "json/document.hpp"
#include "json/value.hpp"
#include "util/result.hpp"

// The blocking request operations. Each makes one request with a fresh client and returns its
// result or a one-line failure message that names the method and the URL the caller passed.
// URLs are complete: the caller has already put the base URL and every value into them.
namespace ostrel::api {

/// Authenticated GET; the answer's body parsed as JSON.
Result<json::Document> api_get_json(const std::string& url);

/// Authenticated POST of `body` written compactly as application/json.
Result<json::Document> api_post_json(const std::string& url, const json::Value& body);

/// Authenticated DELETE; the answer's body must be JSON.
Result<json::Document> api_delete(const std::string& url);

/// Unauthenticated GET of a wiki document.
Result<json::Document> wiki_get_json(const std::string& url);

/// Unauthenticated GET whose body, however large, is handed to `sink` piece by piece as it
/// arrives and kept nowhere else. On failure the sink may have seen part of the body.
Status download(const std::string& url, const http::BodySink& sink);

/// Unauthenticated GET that succeeds when the service answered with a status below 500.
Status probe_get(const std::string& url);

// The pieces the operations above are made of, shared with the multipart upload.

/// Adds the "X-Api-Key" header when a token is found (see load_api_token); otherwise leaves
/// the request as it is.
void authenticate_request(http::Request& request);

/// Sends an authenticated request and reads the answer's body as JSON; the failure wording of
/// every JSON operation. Used by the operations above and by the multipart upload.
Result<json::Document> send_for_json(http::Request request);

// How the final answer of a request becomes its result, apart from sending it (so that the
// judgement can be tested on made-up answers).

/// A JSON operation's answer: a status of 400 or more fails with the status and body text
/// (http_error_message); any other must carry one JSON document (read_json_response).
Result<json::Document> json_answer(std::string_view method, std::string_view url,
                                   http::Answer answer);

/// download's answer (its body has gone to the sink): a status of 400 or more, or a body that
/// could not be read whole, fails.
Status download_answer(std::string_view url, const http::Answer& answer);

/// probe_get's answer: only a status of 500 or more fails.
Status probe_answer(std::string_view url, const http::Answer& answer);

/// The body of a success answer as one JSON document, which takes the body over, or
/// "invalid JSON response: {}".
Result<json::Document> read_json_response(http::Answer answer);

/// "{method} {url}: transport error: {description}".
std::string http_error_message(std::string_view method, std::string_view url,
                               const TransportFailure& failure);

/// "{method} {url}: {status}: {body text}"; the text is empty when the body was past the limit
/// or could not be read.
std::string http_error_message(std::string_view method, std::string_view url,
                               const http::Answer& answer);

}  // namespace ostrel::api
