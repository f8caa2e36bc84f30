#pragma once

#include <string>
#include <string_view>

#include "argparse/grammar.hpp"

namespace ostrel::argparse {

/// Whether help and error text may carry terminal colours on each stream.
struct Styles {
  bool out = false;
  bool err = false;
};

/// The file name of the path the program was started by: the name its usage lines show.
std::string program_name_from_path(std::string_view path);

/// "--name <NAME>", "--no-optimize" or "<SLUG>": how messages name an argument.
std::string display_name(const Arg& arg);

/// Help of the whole program (`command` null) or of one subcommand.
std::string render_help(const Program& program, const Command* command, std::string_view prog_name,
                        bool color);

/// "error: {message}", the usage line of `command` (or of the program when null) and a pointer
/// to --help.
std::string render_usage_error(const Program& program, const Command* command,
                               std::string_view prog_name, std::string_view message, bool color);

/// "{name} {version}" and a line feed.
std::string render_version(const Program& program);

}  // namespace ostrel::argparse
