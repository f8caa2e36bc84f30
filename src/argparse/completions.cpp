#include "argparse/completions.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include "util/text.hpp"

namespace ostrel::argparse {
namespace {

constexpr std::string_view kHelpAbout = "Print the help of the program or of a command";

// A shell function name part: the program name with everything but letters and digits as "_".
std::string identifier(std::string_view name) {
  std::string out;
  for (char c : name) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    out += keep ? c : '_';
  }
  return out;
}

// Whether `text` means itself to bash, zsh and fish without quotes.
bool plain_word(std::string_view text) {
  if (text.empty() || text.front() == '=') return false;  // zsh expands a leading "="
  for (char c : text) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '/' || c == '+' || c == '=';
    if (!safe) return false;
  }
  return true;
}

// One word for bash and zsh: as it is when plain, else in single quotes with each quote inside
// as '\''.
std::string sh_quote(std::string_view text) {
  if (plain_word(text)) return std::string(text);
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// One word for fish: as it is when plain, else in single quotes with backslash and quote
// escaped by a backslash.
std::string fish_quote(std::string_view text) {
  if (plain_word(text)) return std::string(text);
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// `text` with a backslash before each character of `chars` and before every backslash.
std::string backslashed(std::string_view text, std::string_view chars) {
  std::string out;
  for (char c : text) {
    if (c == '\\' || chars.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string join(const std::vector<std::string>& words, std::string_view separator = " ") {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : std::string(separator)) + w;
  return out;
}

std::vector<std::string> command_names(const Program& program) {
  std::vector<std::string> names;
  names.reserve(program.commands.size() + 1);
  for (const Command& c : program.commands) names.push_back(c.name);
  names.push_back("help");
  return names;
}

// The long options of `command` that take a value of `type` (a Path of the kind `directory`),
// as a bash case pattern.
std::string bash_pattern(const Command& command, ValueType type, bool directory = false) {
  std::vector<std::string> names;
  for (const Arg& a : command.args) {
    if (!a.positional() && a.type == type && a.directory == directory) {
      names.push_back(sh_quote("--" + a.long_name));
    }
  }
  return join(names, "|");
}

// The branch of the bash function for one command: what completes as the value of each option
// that takes one, then the options it offers (`once`, and `repeatable` ones).
std::string bash_command_case(const Command& command) {
  std::string cases;
  for (const Arg& a : command.args) {
    if (a.positional() || a.type != ValueType::Choice) continue;
    cases += "        " + sh_quote("--" + a.long_name) + ") mapfile -t COMPREPLY < <(compgen -W " +
             sh_quote(join(a.choices)) + " -- \"$value\"); return 0 ;;\n";
  }
  const std::pair<std::string, std::string> path_kinds[] = {
      {bash_pattern(command, ValueType::Path), "-f"},
      {bash_pattern(command, ValueType::Path, true), "-d"},
  };
  for (const auto& [pattern, kind] : path_kinds) {
    if (pattern.empty()) continue;
    cases += "        ";
    cases += pattern;
    cases +=
        ")\n"
        "            compopt -o filenames 2>/dev/null\n"
        "            mapfile -t COMPREPLY < <(compgen ";
    cases += kind;
    cases +=
        " -- \"$value\")\n"
        "            return 0 ;;\n";
  }
  if (const std::string texts = bash_pattern(command, ValueType::Text); !texts.empty()) {
    cases += "        " + texts + ") return 0 ;;\n";
  }

  std::vector<std::string> once = {"-h", "--help"};
  std::vector<std::string> repeatable;
  for (const Arg& a : command.args) {
    if (!a.positional()) (a.repeatable ? repeatable : once).push_back("--" + a.long_name);
  }
  std::string out = "    " + sh_quote(command.name) + ")\n";
  if (!cases.empty()) out += "        case $option in\n" + cases + "        esac\n";
  out += "        once=" + sh_quote(join(once));
  if (!repeatable.empty()) out += " offered=" + sh_quote(join(repeatable));
  return out + " ;;\n";
}

// The `_arguments` word of one argument: the option with its description, then the placeholder
// and what completes its value.
std::string zsh_argument(const Arg& a) {
  std::string value;
  switch (a.type) {
    case ValueType::Flag:
      break;
    case ValueType::Choice: {
      std::vector<std::string> choices;
      choices.reserve(a.choices.size());
      for (const std::string& c : a.choices) choices.push_back(backslashed(c, " ()"));
      value = "(" + join(choices) + ")";
      break;
    }
    case ValueType::Path:
      value = a.directory ? "_files -/" : "_files";
      break;
    case ValueType::Text:
      value = " ";  // show the placeholder, complete nothing
      break;
  }
  const std::string message = ":" + backslashed(a.placeholder, ":") + ":" + value;
  if (a.positional()) return sh_quote((a.required ? "" : ":") + message);

  std::string word = (a.repeatable ? "*--" : "--") + a.long_name;
  if (a.type != ValueType::Flag) word += "=";
  if (!a.help.empty()) word += "[" + backslashed(a.help, "]") + "]";
  if (a.type != ValueType::Flag) word += message;
  return sh_quote(word);
}

std::string fish_line(const Program& program, std::string_view condition, std::string_view rest) {
  return "complete -c " + program.name + " -n " + fish_quote(condition) + " " + std::string(rest) +
         "\n";
}

// The condition under which fish offers option `a` of `command`: that command is on the line
// and, unless the option is repeatable, the option is not.
std::string fish_condition(std::string_view using_command, const Command& command, const Arg& a) {
  std::string condition = std::string(using_command) + " " + fish_quote(command.name);
  if (a.repeatable) return condition;
  return condition + " " + fish_quote("--" + a.long_name + (a.type == ValueType::Flag ? "" : "="));
}

std::string fish_arg(const Arg& a, std::string_view directories) {
  std::string out = "-l " + fish_quote(a.long_name);
  switch (a.type) {
    case ValueType::Flag:
      break;
    case ValueType::Choice: {
      // Each value with an empty description after a tab, so that it does not repeat the
      // option's.
      std::string values;
      for (const std::string& c : a.choices)
        values += (values.empty() ? "" : " ") + fish_quote(c) + "\\t";
      out += " -x -a " + fish_quote(values);
      break;
    }
    case ValueType::Path:
      out += a.directory ? " -x -a " + fish_quote("(" + std::string(directories) + ")") : " -r -F";
      break;
    case ValueType::Text:
      out += " -x";
      break;
  }
  if (!a.help.empty()) out += " -d " + fish_quote(a.help);
  return out;
}

// The lines of `text` without the line break after the last one: a block of lines that a
// template puts on lines of its own.
std::string without_last_line_break(std::string text) {
  if (text.ends_with('\n')) text.pop_back();
  return text;
}

// The `case` branches of the bash function, one for each command.
std::string bash_command_cases(const Program& program) {
  std::string cases;
  for (const Command& command : program.commands) cases += bash_command_case(command);
  return without_last_line_break(cases);
}

// The zsh array of commands, each as "name:about", one to a line.
std::string zsh_command_list(const Program& program) {
  std::string commands;
  for (const Command& c : program.commands) {
    commands += "    " + sh_quote(backslashed(c.name, ":") + ":" + c.about) + "\n";
  }
  return commands + "    " + sh_quote("help:" + std::string(kHelpAbout));
}

// The branch of the zsh function for each command: an `_arguments` call with its arguments.
std::string zsh_command_cases(const Program& program) {
  std::string cases;
  for (const Command& c : program.commands) {
    cases += "    (" + backslashed(c.name, " ()|") + ")\n      _arguments";
    for (const Arg& a : c.args) cases += " \\\n        " + zsh_argument(a);
    cases += " \\\n        '(- *)-h[Print help]' '(- *)--help[Print help]' ;;\n";
  }
  return without_last_line_break(cases);
}

// The `complete` lines: the commands and the program's options, each command's options, and
// the command names after `help`.
std::string fish_completions(const Program& program, std::string_view using_command,
                             std::string_view directories) {
  std::string out;
  for (const Command& c : program.commands) {
    out += fish_line(program, using_command,
                     "-a " + fish_quote(c.name) + " -d " + fish_quote(c.about));
  }
  out += fish_line(program, using_command, "-a help -d " + fish_quote(kHelpAbout));
  out += fish_line(program, using_command, "-s h -l help -d 'Print help'");
  out += fish_line(program, using_command, "-s V -l version -d 'Print version'");
  for (const Command& c : program.commands) {
    for (const Arg& a : c.args) {
      if (!a.positional()) {
        out += fish_line(program, fish_condition(using_command, c, a), fish_arg(a, directories));
      }
    }
    out += fish_line(program, std::string(using_command) + " " + fish_quote(c.name) + " --help",
                     "-s h -l help -d 'Print help'");
  }
  out += fish_line(program,
                   std::string(using_command) + " help; and test (count (commandline -opc)) -eq 2",
                   "-a " + fish_quote(join(command_names(program))));
  return without_last_line_break(out);
}

}  // namespace

Result<std::string> render_bash_completion(const Program& program, std::string_view script) {
  return fill_placeholders(script, {{"PROGRAM", program.name},
                                    {"FUNCTION", "_" + identifier(program.name)},
                                    {"COMMANDS", sh_quote(join(command_names(program)))},
                                    {"COMMAND_CASES", bash_command_cases(program)}});
}

Result<std::string> render_zsh_completion(const Program& program, std::string_view script) {
  return fill_placeholders(script, {{"PROGRAM", program.name},
                                    {"FUNCTION", "_" + program.name},
                                    {"COMMANDS", zsh_command_list(program)},
                                    {"COMMAND_CASES", zsh_command_cases(program)}});
}

Result<std::string> render_fish_completion(const Program& program, std::string_view script) {
  const std::string prefix = "__" + identifier(program.name);
  const std::string using_command = prefix + "_using";
  const std::string directories = prefix + "_directories";
  return fill_placeholders(
      script, {{"PROGRAM", program.name},
               {"USING", using_command},
               {"DIRECTORIES", directories},
               {"COMPLETIONS", fish_completions(program, using_command, directories)}});
}

}  // namespace ostrel::argparse
