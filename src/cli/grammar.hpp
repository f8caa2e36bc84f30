#pragma once

#include "argparse/grammar.hpp"
#include "cli/version.hpp"

namespace ostrel::cli {

inline constexpr const char* kProgramName = "ostrel-molecule";

/// The program's whole command line as data: subcommands in display order, each argument with
/// its id, long name, placeholder, type, required flag, default, repetition and help.
argparse::Program build_grammar();

}  // namespace ostrel::cli
