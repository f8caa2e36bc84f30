#pragma once

#include "api/session.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel {

/// Probes both services; fails with the number of unreachable ones.
Status run_health(const api::Session& session, Console& console);

}  // namespace ostrel
