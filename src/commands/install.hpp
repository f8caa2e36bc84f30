#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "console/console.hpp"
#include "util/environment.hpp"
#include "util/result.hpp"

namespace ostrel {

/// Writes the agent skill document and copies the running program into `bin_dir`.
Status run_install(const Environment& environment, Console& console,
                   const std::filesystem::path& bin_dir);

namespace install {

/// `bin_dir` joined with the program's file name, with one separator between them unless
/// `bin_dir` already ends with one.
std::string binary_target(std::string_view bin_dir);

}  // namespace install

}  // namespace ostrel
