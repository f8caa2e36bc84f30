#pragma once

#include <optional>
#include <string>

#include "api/session.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel {

/// Registers a molecule published on the wiki under `owner`.
Status run_import(const api::Session& session, Console& console, const std::string& slug,
                  const std::string& owner, const std::optional<std::string>& name);

}  // namespace ostrel
