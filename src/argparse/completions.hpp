#pragma once

#include <string>

#include "argparse/grammar.hpp"

// Shell completion scripts rendered from the grammar. Each completes the subcommands (and the
// built-in `help`, followed by one command name), each subcommand's long options with --help,
// the values of choice options, file names after path options (folders only after a directory
// option), and nothing after free text. Values complete after "--option " and "--option=" alike.
// An option already on the line is not offered again, for repeating it is a usage error; a
// repeatable one is.
namespace ostrel::argparse {

/// A bash script defining a completion function and registering it with `complete -F`.
std::string render_bash_completion(const Program& program);

/// A zsh completion function file (`#compdef`) built on `_arguments`.
std::string render_zsh_completion(const Program& program);

/// A fish script of `complete -c` lines.
std::string render_fish_completion(const Program& program);

}  // namespace ostrel::argparse
