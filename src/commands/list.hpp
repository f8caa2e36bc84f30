#pragma once

#include "api/session.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel {

/// Prints the molecule count and the list as indented JSON.
Status run_list(const api::Session& session, Console& console);

}  // namespace ostrel
