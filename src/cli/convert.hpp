#pragma once

#include "argparse/grammar.hpp"
#include "argparse/parser.hpp"
#include "cli/command.hpp"
#include "util/result.hpp"

namespace ostrel::cli {

/// Turns a parse result into the command value, reading every member by its argument id.
/// Fails with a usage-error message when the result does not fit the grammar (no or an unknown
/// subcommand, a required member without a value, a type mismatch).
Result<CliCommand> to_cli_command(const argparse::Program& grammar,
                                  const argparse::Matches& matches);

}  // namespace ostrel::cli
