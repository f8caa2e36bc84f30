#pragma once

#include <string>
#include <vector>

#include "api/session.hpp"
#include "console/console.hpp"
#include "http/client.hpp"
#include "util/environment.hpp"

namespace ostrel {

/// Parses the arguments (the first is the program's path), runs the one command they name on
/// `console`, with `environment` and every request sent through `transport`, and returns the exit
/// status: 0 on success, help and version; 1 after the ERROR line of a failed command (or of a
/// failed write to standard output); 2 for a usage error. A standard output whose reader went
/// away (EPIPE) is left to the caller: the status is the command's.
int run_command_line(const std::vector<std::string>& args, const Environment& environment,
                     const api::Transport& transport, Console& console,
                     const http::Settings& settings = {});

/// The program: run_command_line on the process's arguments, environment, console and the real
/// transport, with SIGPIPE and SIGXFSZ ignored and closed standard streams taken by /dev/null. A
/// standard output whose reader went away ends the process by SIGPIPE. Every request is made
/// with `settings`.
int run(int argc, char** argv, const http::Settings& settings = {});

}  // namespace ostrel
