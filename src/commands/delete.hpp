#pragma once

#include <string>

#include "api/session.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel {

/// Asks the service to remove one molecule.
Status run_delete(const api::Session& session, Console& console, const std::string& owner,
                  const std::string& name);

}  // namespace ostrel
