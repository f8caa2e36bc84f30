#pragma once

#include <filesystem>

#include "util/environment.hpp"
#include "util/result.hpp"

namespace ostrel {

/// Writes the agent skill document and copies the running program into `bin_dir`.
Status run_install(const Environment& environment, const std::filesystem::path& bin_dir);

}  // namespace ostrel
