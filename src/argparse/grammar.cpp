/*
 * Looks up a command by exact name, giving null when none matches.
 */
#include "argparse/grammar.hpp"

namespace ostrel::argparse {

const Command* Program::find(std::string_view command_name) const {
  for (const Command& c : commands) {
    if (c.name == command_name) return &c;
  }
  return nullptr;
}

}  // namespace ostrel::argparse
