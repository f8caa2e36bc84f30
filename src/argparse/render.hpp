#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "argparse/grammar.hpp"

namespace ostrel::argparse {

/// How help and error text is shown on one stream.
struct StreamStyle {
  bool color = false;     // whether it may carry terminal colours
  std::size_t width = 0;  // the terminal's width in columns; 0 when the stream is no terminal
};

/// The style of each output stream; the caller decides them from the terminal and environment.
struct Styles {
  StreamStyle out;
  StreamStyle err;
};

/// The file name of the path the program was started by: the name its usage lines show.
std::string program_name_from_path(std::string_view path);

/// "--name <NAME>", "--no-optimize" or "<SLUG>": how messages name an argument.
std::string display_name(const Arg& arg);

/// Help of the whole program (`command` null), ending with the program's footer, or of one
/// subcommand, ending with its examples. Without a terminal width the
/// layout is fixed: help texts wrap at word boundaries within 100 columns. With one, the about
/// line, the usage line and the help texts wrap within that width (at most 100 columns), and
/// help texts go below their names when fewer than 20 columns would be left beside them.
std::string render_help(const Program& program, const Command* command, std::string_view prog_name,
                        const StreamStyle& style);

/// "error: {message}", the usage line of `command` (or of the program when null) and a pointer
/// to --help. The usage line wraps like that of the help.
std::string render_usage_error(const Command* command, std::string_view prog_name,
                               std::string_view message, const StreamStyle& style);

/// "{name} {version}" and a line feed.
std::string render_version(const Program& program);

}  // namespace ostrel::argparse
