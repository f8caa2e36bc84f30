#pragma once

#include <expected>
#include <functional>

#include "http/client.hpp"
#include "util/environment.hpp"

namespace ostrel::api {

/// Sends one request as http::perform does: what every request of the request layer goes
/// through. The program uses http::perform itself; a test hands in one that answers from a table.
using Transport = std::function<std::expected<http::Answer, http::TransportFailure>(
    http::Request request, const http::Policy& policy)>;

/// What every request of one run shares, settled at the program's edge and handed down: the
/// environment (base URLs and token sources are worked out from it afresh for each request),
/// how requests are made (time limits, trusted roots), how to show a transfer's progress, and
/// the transport that sends them.
struct Session {
  const Environment& environment;
  http::Settings settings;
  http::ProgressCallbacks progress;
  Transport transport = http::perform;
};

}  // namespace ostrel::api
