#pragma once

#include "argparse/grammar.hpp"

namespace ostrel::cli {

inline constexpr const char* kProgramName = "ostrel-molecule";
inline constexpr const char* kVersion = "1.1.5";

/// The program's whole command line as data: subcommands in display order, each argument with
/// its id, long name, placeholder, type, required flag, default, repetition and help.
argparse::Program build_grammar();

}  // namespace ostrel::cli
