#pragma once

#include "api/session.hpp"
#include "cli/command.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel {

/// Uploads the named design files as a new molecule and queues its optimisation.
Status run_create(const api::Session& session, Console& console, const CreateArgs& args);

}  // namespace ostrel
