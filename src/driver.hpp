#pragma once

#include "http/client.hpp"

namespace ostrel {

/// Parses the arguments, runs the one command they name, and returns the process exit status:
/// 0 on success, help and version; 1 after the ERROR line of a failed command; 2 for a usage
/// error. Every request is made with `settings`.
int run(int argc, char** argv, const http::Settings& settings = {});

}  // namespace ostrel
