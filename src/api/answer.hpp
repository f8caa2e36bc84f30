#pragma once

#include <string_view>

#include "http/client.hpp"
#include "json/document.hpp"
#include "util/result.hpp"

// How the final answer of a request becomes its operation's result, apart from sending it, so
// that the judgement is the same code whether the answer came from a service or was made up.
namespace ostrel::api {

/// A JSON operation's answer: a status of 400 or more fails with the status and body text
/// (http_error_message); any other must carry one JSON document (read_json_response).
Result<json::Document> json_answer(std::string_view method, std::string_view url,
                                   http::Answer answer);

/// download's answer (its body has gone to the sink): a status of 400 or more, or a body that
/// could not be read whole, fails.
Status download_answer(std::string_view url, const http::Answer& answer);

/// probe_get's answer: only a status of 500 or more fails.
Status probe_answer(std::string_view url, const http::Answer& answer);

}  // namespace ostrel::api
