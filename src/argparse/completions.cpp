#include "argparse/completions.hpp"

#include <string_view>
#include <vector>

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
  if (text.empty()) return false;
  for (char c : text) {
    const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_' || c == '.' || c == '/' || c == '+';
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
  for (const Command& c : program.commands) names.push_back(c.name);
  names.push_back("help");
  return names;
}

std::vector<std::string> long_options(const Command& command) {
  std::vector<std::string> names;
  for (const Arg& a : command.args) {
    if (!a.positional()) names.push_back("--" + a.long_name);
  }
  names.push_back("--help");
  return names;
}

// The long options of `command` that take a value of `type`, as a bash case pattern.
std::string bash_pattern(const Command& command, ValueType type) {
  std::vector<std::string> names;
  for (const Arg& a : command.args) {
    if (!a.positional() && a.type == type) names.push_back(sh_quote("--" + a.long_name));
  }
  return join(names, "|");
}

// The branch of the bash function for one command: what completes after each option that takes
// a value, then the options it offers.
std::string bash_command_case(const Command& command) {
  std::string cases;
  for (const Arg& a : command.args) {
    if (a.positional() || a.type != ValueType::Choice) continue;
    cases += "        " + sh_quote("--" + a.long_name) + ") mapfile -t COMPREPLY < <(compgen -W " +
             sh_quote(join(a.choices)) + " -- \"$cur\"); return 0 ;;\n";
  }
  if (const std::string paths = bash_pattern(command, ValueType::Path); !paths.empty()) {
    cases += "        " + paths +
             ")\n"
             "            compopt -o filenames 2>/dev/null\n"
             "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
             "            return 0 ;;\n";
  }
  if (const std::string texts = bash_pattern(command, ValueType::Text); !texts.empty()) {
    cases += "        " + texts + ") return 0 ;;\n";
  }

  std::string out = "    " + sh_quote(command.name) + ")\n";
  if (!cases.empty()) out += "        case \"$prev\" in\n" + cases + "        esac\n";
  return out + "        options=" + sh_quote(join(long_options(command))) + " ;;\n";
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
      for (const std::string& c : a.choices) choices.push_back(backslashed(c, " ()"));
      value = "(" + join(choices) + ")";
      break;
    }
    case ValueType::Path:
      value = "_files";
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

std::string fish_arg(const Arg& a) {
  std::string out = "-l " + fish_quote(a.long_name);
  switch (a.type) {
    case ValueType::Flag:
      break;
    case ValueType::Choice:
      out += " -x -a " + fish_quote(join(a.choices));
      break;
    case ValueType::Path:
      out += " -r -F";
      break;
    case ValueType::Text:
      out += " -x";
      break;
  }
  if (!a.help.empty()) out += " -d " + fish_quote(a.help);
  return out;
}

}  // namespace

std::string render_bash_completion(const Program& program) {
  const std::string function = "_" + identifier(program.name);
  const std::string commands = join(command_names(program));
  std::string out =
      "# bash completion for " + program.name +
      ", rendered from its command-line grammar when it was built.\n\n" + function +
      "() {\n"
      "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n"
      "    local options\n"
      "    COMPREPLY=()\n"
      "    if ((COMP_CWORD == 1)); then\n"
      "        mapfile -t COMPREPLY < <(compgen -W " +
      sh_quote(commands + " --help --version") +
      " -- \"$cur\")\n"
      "        return 0\n"
      "    fi\n"
      "    case \"${COMP_WORDS[1]}\" in\n"
      "    help)\n"
      "        if ((COMP_CWORD == 2)); then\n"
      "            mapfile -t COMPREPLY < <(compgen -W " +
      sh_quote(commands) +
      " -- \"$cur\")\n"
      "        fi\n"
      "        return 0 ;;\n";
  for (const Command& command : program.commands) out += bash_command_case(command);
  out +=
      "    *) return 0 ;;\n"
      "    esac\n"
      "    if [[ -z $cur || $cur == -* ]]; then\n"
      "        mapfile -t COMPREPLY < <(compgen -W \"$options\" -- \"$cur\")\n"
      "    fi\n"
      "}\n\n"
      "complete -F " +
      function + " " + program.name + "\n";
  return out;
}

std::string render_zsh_completion(const Program& program) {
  const std::string function = "_" + program.name;
  std::string out = "#compdef " + program.name + "\n# zsh completion for " + program.name +
                    ", rendered from its command-line grammar when it was built.\n\n" + function +
                    "() {\n"
                    "  local curcontext=\"$curcontext\" state line\n"
                    "  typeset -A opt_args\n"
                    "  local -a commands\n"
                    "  commands=(\n";
  for (const Command& c : program.commands) {
    out += "    " + sh_quote(backslashed(c.name, ":") + ":" + c.about) + "\n";
  }
  out += "    " + sh_quote("help:" + std::string(kHelpAbout)) + "\n  )\n";
  out +=
      "  _arguments -C \\\n"
      "    '(- 1 *)-h[Print help]' '(- 1 *)--help[Print help]' \\\n"
      "    '(- 1 *)-V[Print version]' '(- 1 *)--version[Print version]' \\\n"
      "    '1: :->command' \\\n"
      "    '*:: :->argument' && return 0\n"
      "  case $state in\n"
      "  (command)\n"
      "    _describe -t commands command commands ;;\n"
      "  (argument)\n"
      "    curcontext=\"${curcontext%:*:*}:" +
      program.name +
      "-$line[1]:\"\n"
      "    case $line[1] in\n"
      "    (help)\n"
      "      (( CURRENT == 2 )) && _describe -t commands command commands ;;\n";
  for (const Command& c : program.commands) {
    out += "    (" + backslashed(c.name, " ()|") + ")\n      _arguments";
    for (const Arg& a : c.args) out += " \\\n        " + zsh_argument(a);
    out += " \\\n        '(- *)-h[Print help]' '(- *)--help[Print help]' ;;\n";
  }
  out += "    esac ;;\n  esac\n}\n\n";
  out += "if [[ $funcstack[1] == " + function + " ]]; then\n  " + function +
         " \"$@\"\nelse\n  compdef " + function + " " + program.name + "\nfi\n";
  return out;
}

std::string render_fish_completion(const Program& program) {
  const std::string using_command = "__" + identifier(program.name) + "_using";
  std::string out = "# fish completion for " + program.name +
                    ", rendered from its command-line grammar when it was built.\n\n"
                    "# With no argument: no command given yet. With one: it is the command given.\n"
                    "function " +
                    using_command +
                    "\n"
                    "    set -l words (commandline -opc)\n"
                    "    if test (count $argv) -eq 0\n"
                    "        test (count $words) -eq 1\n"
                    "    else\n"
                    "        test (count $words) -ge 2; and test \"$words[2]\" = \"$argv[1]\"\n"
                    "    end\n"
                    "end\n\n"
                    "complete -c " +
                    program.name + " -f\n";
  for (const Command& c : program.commands) {
    out += fish_line(program, using_command,
                     "-a " + fish_quote(c.name) + " -d " + fish_quote(c.about));
  }
  out += fish_line(program, using_command, "-a help -d " + fish_quote(kHelpAbout));
  out += fish_line(program, using_command, "-s h -l help -d 'Print help'");
  out += fish_line(program, using_command, "-s V -l version -d 'Print version'");
  for (const Command& c : program.commands) {
    const std::string condition = using_command + " " + fish_quote(c.name);
    for (const Arg& a : c.args) {
      if (!a.positional()) out += fish_line(program, condition, fish_arg(a));
    }
    out += fish_line(program, condition, "-s h -l help -d 'Print help'");
  }
  std::vector<std::string> names;
  for (const Command& c : program.commands) names.push_back(c.name);
  out += fish_line(program, using_command + " help", "-a " + fish_quote(join(names)));
  return out;
}

}  // namespace ostrel::argparse
