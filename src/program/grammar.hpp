#pragma once

#include "argparse/grammar.hpp"
#include "argparse/parser.hpp"
#include "program/command.hpp"
#include "util/result.hpp"

namespace ostrel::program {

inline constexpr const char* kProgramName = "ostrel-molecule";

/// The program's whole command line as data: the subcommands in the order of CliCommand, each
/// with the about line, argument rows and examples its command module declares.
argparse::Program build_grammar();

/// Turns a parse result into the command value, each command reading its options through its
/// own argument rows. Fails with a usage-error message when the result does not fit the grammar
/// (no or an unknown subcommand, a required member without a value, a word a choice refuses).
Result<CliCommand> to_cli_command(const argparse::Program& grammar,
                                  const argparse::Matches& matches);

}  // namespace ostrel::program
