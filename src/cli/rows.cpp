/*
 * Fills the grammar's record of one argument for the row templates text_option and path_option,
 * which then bind it to an options member.
 */
#include "cli/rows.hpp"

namespace ostrel::cli {

argparse::Arg arg(ArgId id, std::string_view long_name, std::string_view placeholder,
                  argparse::ValueType type, bool required, const char* help) {
  argparse::Arg a;
  a.id = id.text();
  a.long_name = long_name;
  a.placeholder = placeholder;
  a.type = type;
  a.required = required;
  a.help = help;
  return a;
}

}  // namespace ostrel::cli
