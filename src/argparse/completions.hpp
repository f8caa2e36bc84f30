#pragma once

#include <string>

#include "argparse/grammar.hpp"

// Shell completion scripts rendered from the grammar. Each completes the subcommands (and the
// built-in `help`), each subcommand's long options with --help, the values of choice options,
// file names after path options, and nothing after free text.
namespace ostrel::argparse {

/// A bash script defining a completion function and registering it with `complete -F`.
std::string render_bash_completion(const Program& program);

/// A zsh completion function file (`#compdef`) built on `_arguments`.
std::string render_zsh_completion(const Program& program);

/// A fish script of `complete -c` lines.
std::string render_fish_completion(const Program& program);

}  // namespace ostrel::argparse
