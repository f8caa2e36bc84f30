#pragma once

#include <string>
#include <string_view>

#include "argparse/grammar.hpp"
#include "util/result.hpp"

// Shell completion scripts rendered from the grammar. Each completes the subcommands (and the
// built-in `help`, followed by one command name), each subcommand's long options with --help,
// the values of choice options, file names after path options (folders only after a directory
// option), and nothing after free text. Values complete after "--option " and "--option=" alike.
// An option already on the line is not offered again, for repeating it is a usage error; a
// repeatable one is.
//
// The script around what the grammar gives is the program's own: a template whose "@NAME@"
// placeholders are filled (fill_placeholders), each with text that fits where it stands in the
// shell's syntax. A block of lines is given without the line break after its last line, for the
// template to put on lines of its own. A template naming any other placeholder fails.
namespace ostrel::argparse {

/// A bash script: @PROGRAM@ the program's name; @FUNCTION@ the completion function's name;
/// @COMMANDS@ the command names and `help` as one quoted word; @COMMAND_CASES@ the branches of
/// `case ${words[0]} in`, one a command: it completes the value of the option in `$option`
/// (typed so far: `$value`), or sets `once` and `offered` to the options the command offers
/// once and again.
Result<std::string> render_bash_completion(const Program& program, std::string_view script);

/// A zsh completion function file: @PROGRAM@ the program's name; @FUNCTION@ the completion
/// function's name; @COMMANDS@ the lines of the `commands` array ("name:about" words, `help`
/// last); @COMMAND_CASES@ the lines of one `case` branch a command on `$line[1]`, each an
/// `_arguments` call.
Result<std::string> render_zsh_completion(const Program& program, std::string_view script);

/// A fish script: @PROGRAM@ the program's name; @USING@ the name of the condition function
/// that the lines call (with no argument: no command yet; with a command and an option: that
/// command, and the option not yet on the line); @DIRECTORIES@ the name of the function that
/// lists the folders completing a directory option's value; @COMPLETIONS@ the `complete -c`
/// lines of the commands and every option. The template defines both functions.
Result<std::string> render_fish_completion(const Program& program, std::string_view script);

}  // namespace ostrel::argparse
