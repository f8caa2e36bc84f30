#pragma once

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "argparse/grammar.hpp"
#include "argparse/render.hpp"

namespace ostrel::argparse {

/// The values of one parsed subcommand: for each of its arguments, at the argument's position in
/// the command, the values given in command-line order, none when it was not given. Defaults of
/// absent arguments are filled in; a flag that is present holds one empty value.
struct Matches {
  std::string command;
  std::vector<std::vector<std::string>> values;
};

/// The parser decided the process outcome itself: help, version or a usage error.
struct Exit {
  int status = 0;
  std::string out;  // for standard output
  std::string err;  // for standard error
};

using Outcome = std::variant<Matches, Exit>;

/// Parses `argv` (argv[0] is the program path) against `program`. Help and version requests
/// give status 0 with text for standard output; no argument at all gives the top-level help
/// for standard error with status 2; every usage error gives status 2 with its message.
Outcome parse(const Program& program, std::span<const std::string> argv, const Styles& styles);

}  // namespace ostrel::argparse
