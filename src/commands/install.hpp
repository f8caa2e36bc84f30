#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace ostrel {

/// Writes the agent skill document and copies the running program into `bin_dir`.
Status run_install(const std::filesystem::path& bin_dir);

}  // namespace ostrel
