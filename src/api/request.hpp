#pragma once

#include <string>
#include <string_view>

#include "api/session.hpp"
#include "http/client.hpp"
#include "json/document.hpp"
#include "json/value.hpp"
#include "util/result.hpp"

// The blocking request operations. Each makes one request with a fresh client and returns its
// result or a one-line failure message that names the method and the URL the caller passed.
// URLs are complete: the caller has already put the base URL and every value into them.
namespace ostrel::api {

/// Authenticated GET; the answer's body parsed as JSON.
Result<json::Document> api_get_json(const Session& session, const std::string& url);

/// Authenticated POST of `body` written compactly as application/json.
Result<json::Document> api_post_json(const Session& session, const std::string& url,
                                     const json::Value& body);

/// Authenticated DELETE; the answer's body must be JSON.
Result<json::Document> api_delete(const Session& session, const std::string& url);

/// Unauthenticated GET of a wiki document.
Result<json::Document> wiki_get_json(const Session& session, const std::string& url);

/// Unauthenticated GET whose body, however large, is handed to `sink` piece by piece as it
/// arrives and kept nowhere else. On failure the sink may have seen part of the body; a failure
/// of the sink itself ends the download as "read body from {url}: …".
Status download(const Session& session, const std::string& url, const http::BodySink& sink);

/// Unauthenticated GET that succeeds when the service answered with a status below 500.
Status probe_get(const Session& session, const std::string& url);

// The pieces the operations above are made of, shared with the multipart upload.

/// Adds the "X-Api-Key" header when a token is found (see load_api_token); otherwise leaves
/// the request as it is.
void authenticate_request(const Session& session, http::Request& request);

/// Sends an authenticated request and reads the answer's body as JSON; the failure wording of
/// every JSON operation. Used by the operations above and by the multipart upload.
Result<json::Document> send_for_json(const Session& session, http::Request request);

/// The body of a success answer as one JSON document, or "invalid JSON response: {}".
Result<json::Document> read_json_response(http::Answer answer);

/// "{method} {url}: transport error: {description}"; a body that could not be read as it was
/// sent has its own message ("read {path}: …").
std::string http_error_message(std::string_view method, std::string_view url,
                               const http::TransportFailure& failure);

/// "{method} {url}: {status}: {body text}"; the text is empty when the body was past the limit
/// or could not be read.
std::string http_error_message(std::string_view method, std::string_view url,
                               const http::Answer& answer);

}  // namespace ostrel::api
