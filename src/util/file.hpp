#pragma once

#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace ostrel {

/// Reads a whole file into memory. The failure is the operating system's text, e.g.
/// "No such file or directory" or "Is a directory".
Result<std::string> read_file(const std::filesystem::path& path);

/// The operating system's text for an errno value.
std::string os_error_text(int error_number);

}  // namespace ostrel
