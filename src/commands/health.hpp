#pragma once

#include "util/result.hpp"

namespace ostrel {

/// Probes both services; fails with the number of unreachable ones.
Status run_health();

}  // namespace ostrel
