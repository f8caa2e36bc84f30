#pragma once

#include <string>

#include "util/result.hpp"

namespace ostrel {

/// Asks the service to remove one molecule.
Status run_delete(const std::string& owner, const std::string& name);

}  // namespace ostrel
