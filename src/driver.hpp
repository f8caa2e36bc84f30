#pragma once

namespace ostrel {

/// Parses the command line, runs exactly one command handler and returns the exit status:
/// 0 success, help and version; 1 a failed command (after one ERROR line); 2 a usage error.
int run(int argc, char** argv);

}  // namespace ostrel
