#pragma once

#include "http/client.hpp"
#include "util/environment.hpp"

namespace ostrel::api {

/// What every request of one run shares, settled at the program's edge and handed down: the
/// environment (base URLs and token sources are worked out from it afresh for each request),
/// how requests are made (time limits, trusted roots) and how to show a transfer's progress.
struct Session {
  const Environment& environment;
  http::Settings settings;
  http::ProgressCallbacks progress;
};

}  // namespace ostrel::api
