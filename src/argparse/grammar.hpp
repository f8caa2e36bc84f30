#pragma once

#include <optional>
#include <string>
#include <vector>

// A command line described as data: one engine parses it, renders help and usage, and
// forms usage errors from these records alone.
namespace ostrel::argparse {

enum class ValueType {
  Text,    // any valid UTF-8, the empty string included
  Path,    // any non-empty bytes
  Choice,  // exactly one of `choices`
  Flag,    // no value; presence only
};

struct Arg {
  std::string id;           // the argument's name in messages of the reading of parse results
  std::string long_name;    // "name" for --name; empty for a positional argument
  std::string placeholder;  // shown as <placeholder>
  ValueType type = ValueType::Text;
  bool required = false;
  bool repeatable = false;
  std::optional<std::string> default_value;
  std::vector<std::string> choices;
  std::string help;
  bool directory = false;  // a Path that names a directory: shells complete folders only

  bool positional() const { return long_name.empty(); }
};

struct Command {
  std::string name;
  std::string about;
  std::vector<Arg> args;
  std::vector<std::string> examples = {};  // command lines shown at the end of the command's help
};

struct Program {
  std::string name;  // also the name in the version line
  std::string version;
  std::string about;
  std::vector<Command> commands;
  std::string footer = {};  // lines shown as they are at the end of the top-level help

  const Command* find(std::string_view command_name) const;
};

}  // namespace ostrel::argparse
