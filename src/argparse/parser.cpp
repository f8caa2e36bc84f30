/*
 * Turns argv into the Matches of one subcommand, or into an Exit with an exit code and the text to
 * print. parse() settles what the first argument alone decides (help, version, unknown names) and
 * gives the rest to a CommandParser. Its run() sends arguments to long_option() or positional();
 * both pass a value to store(), which checks it by type and appends it to the slot of its Arg.
 * These steps return an Exit to stop with, or nothing to go on. Required arguments are checked
 * last, before defaults fill the slots still empty.
 */
#include "argparse/parser.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "argparse/suggest.hpp"
#include "util/utf8.hpp"
#include "util/visible_text.hpp"

namespace ostrel::argparse {
namespace {

// A lone "-" is not an option, so it can be a value or a positional argument.
bool looks_like_option(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

// Only picks an extra tip: "-5" and "-1.5" are still refused as arguments unless "--" came first.
bool looks_like_number(const std::string& a) {
  return a.size() > 1 && a[0] == '-' && std::all_of(a.begin() + 1, a.end(), [](char c) {
           return (c >= '0' && c <= '9') || c == '.';
         });
}

// What was typed, as a usage error quotes it: invalid UTF-8 replaced, control characters and line
// breaks shown as escapes, so that the quote stays on its line.
std::string shown(std::string_view typed) { return visible_text(utf8::to_lossy(typed)); }

// A usage error's message, with a tip naming the candidate closest to what was typed, if one is.
std::string with_tip(std::string message, std::string_view typed,
                     const std::vector<std::string>& candidates, std::string_view kind,
                     std::string_view prefix) {
  if (const auto similar = closest(typed, candidates)) {
    message += "\n\n  tip: a similar " + std::string(kind) + " exists: '" + std::string(prefix) +
               *similar + "'";
  }
  return message;
}

std::string unrecognized_subcommand(const Program& program, const std::string& typed) {
  std::vector<std::string> names;
  names.reserve(program.commands.size() + 1);
  for (const Command& c : program.commands) names.push_back(c.name);
  // parse() handles `help` itself, so it has to be added here for the tip to offer it.
  names.emplace_back("help");
  return with_tip("unrecognized subcommand '" + shown(typed) + "'", typed, names, "subcommand", "");
}

// An unknown long option `typed` ("--name" or "--name=value"); `long_names` are those the command
// knows, without their dashes.
std::string unexpected_option(const std::string& typed,
                              const std::vector<std::string>& long_names) {
  // For "--name=value" the '=' is at 6, so 4 characters from index 2 give "name". Without '=' the
  // count is npos - 2, which substr cuts to the rest of the text.
  const std::string_view name = std::string_view(typed).substr(2, typed.find('=') - 2);
  return with_tip("unexpected argument '" + shown(typed) + "' found", name, long_names, "argument",
                  "--");
}

// Parses the arguments that follow a subcommand's name.
class CommandParser {
 public:
  CommandParser(const Program& program, const Command& command, std::string prog_name,
                const Styles& styles)
      : program_(program), command_(command), prog_name_(std::move(prog_name)), styles_(styles) {
    matches_.command = command.name;
    // One slot per argument, in the order of command.args; slot() depends on the sizes matching.
    matches_.values.resize(command.args.size());
  }

  Outcome run(std::span<const std::string> args) {
    // Set by the first "--"; from then on each argument is positional, a second "--" included.
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (!options_ended && a == "--") {
        options_ended = true;
      } else if (!options_ended && a.starts_with("--")) {
        if (auto exit = long_option(args, i)) return *exit;
      } else if (!options_ended && looks_like_option(a)) {
        // Help returns at once, so it works while required arguments are still absent.
        if (a == "-h") return help();
        std::string message = "unexpected argument '" + shown(a) + "' found";
        if (looks_like_number(a)) {
          message += "\n\n  tip: to pass '";
          message += a;
          message += "' as a value, use '-- ";
          message += a;
          message += "'";
        }
        return error(message);
      } else if (auto exit = positional(a)) {
        return *exit;
      }
    }
    // The order matters: filled first, defaults would hide a missing required argument, and filled
    // before the loop they would make a typed value count as a repeat.
    if (auto exit = check_required()) return *exit;
    for (const Arg& arg : command_.args) {
      if (arg.default_value && slot(arg).empty()) slot(arg).push_back(*arg.default_value);
    }
    return matches_;
  }

 private:
  Exit help() const { return {0, render_help(program_, &command_, prog_name_, styles_.out), ""}; }

  Exit error(std::string_view message) const {
    return {2, "", render_usage_error(&command_, prog_name_, message, styles_.err)};
  }

  // The values of `arg`, one of the command's arguments: at its position in the command.
  std::vector<std::string>& slot(const Arg& arg) {
    // Works only for a reference to an element of command_.args, never to a copy: the distance
    // from the first element is the index.
    return matches_.values[static_cast<std::size_t>(&arg - command_.args.data())];
  }
  const std::vector<std::string>& slot(const Arg& arg) const {
    return matches_.values[static_cast<std::size_t>(&arg - command_.args.data())];
  }

  const Arg* find_long(std::string_view name) const {
    for (const Arg& a : command_.args) {
      if (!a.positional() && a.long_name == name) return &a;
    }
    return nullptr;
  }

  std::vector<std::string> long_names() const {
    std::vector<std::string> names;
    for (const Arg& a : command_.args) {
      if (!a.positional()) names.push_back(a.long_name);
    }
    names.emplace_back("help");
    return names;
  }

  std::optional<Exit> long_option(std::span<const std::string> args, std::size_t& i) {
    const std::string& a = args[i];
    // Split at the first '=' only: "--set=a=b" gives the name "set" and the value "a=b". "--set="
    // gives an empty value, which differs from none.
    const std::size_t eq = a.find('=');
    const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    std::optional<std::string> inline_value;
    if (eq != std::string::npos) inline_value = a.substr(eq + 1);

    // Tested before find_long, so an argument of the command named "help" is never reached this
    // way.
    if (name == "help") {
      if (inline_value) {
        return error("unexpected value '" + shown(*inline_value) +
                     "' for '--help' found; no more were expected");
      }
      return help();
    }
    const Arg* arg = find_long(name);
    if (arg == nullptr) return error(unexpected_option("--" + name, long_names()));

    std::string value;
    if (arg->type == ValueType::Flag) {
      if (inline_value) {
        return error("unexpected value '" + shown(*inline_value) + "' for '" + display_name(*arg) +
                     "' found; no more were expected");
      }
    } else if (inline_value) {
      value = *inline_value;
    } else if (i + 1 < args.size() && !looks_like_option(args[i + 1])) {
      // Takes the next argument and moves the caller's index, so that run() does not read it
      // again. One that looks like an option is not taken, so such a value has to be written
      // "--name=-x".
      value = args[++i];
    } else {
      return missing_value(*arg);
    }
    return store(*arg, std::move(value));
  }

  std::optional<Exit> positional(const std::string& a) {
    // Values fill the slots in declaration order: with two positional arguments, "x y" puts x in
    // the first and y in the second, and a third value is an error.
    for (const Arg& arg : command_.args) {
      if (arg.positional() && slot(arg).empty()) return store(arg, a);
    }
    return error("unexpected argument '" + shown(a) + "' found");
  }

  Exit missing_value(const Arg& arg) const {
    return error("a value is required for '" + display_name(arg) + "' but none was supplied");
  }

  // The value is checked before the repeat, so a bad second value is reported as bad rather than
  // as a duplicate.
  std::optional<Exit> store(const Arg& arg, std::string value) {
    switch (arg.type) {
      case ValueType::Text:
        if (!utf8::is_valid(value)) {
          return error("invalid UTF-8 was detected in the value of '" + display_name(arg) + "'");
        }
        break;
      case ValueType::Path:
        if (value.empty()) return missing_value(arg);
        break;
      case ValueType::Choice:
        if (std::find(arg.choices.begin(), arg.choices.end(), value) == arg.choices.end()) {
          std::string values;
          for (const std::string& c : arg.choices) values += (values.empty() ? "" : ", ") + c;
          return error("invalid value '" + shown(value) + "' for '" + display_name(arg) +
                       "'\n  [possible values: " + values + "]");
        }
        break;
      case ValueType::Flag:
        break;
    }
    std::vector<std::string>& values = slot(arg);
    if (!values.empty() && !arg.repeatable) {
      return error("the argument '" + display_name(arg) + "' cannot be used multiple times");
    }
    // A flag stores an empty string: its slot is then not empty, which is what marks it as given.
    values.push_back(std::move(value));
    return std::nullopt;
  }

  std::optional<Exit> check_required() const {
    std::string missing;
    for (const Arg& arg : command_.args) {
      if (arg.required && slot(arg).empty()) missing += "\n  " + display_name(arg);
    }
    if (missing.empty()) return std::nullopt;
    return error("the following required arguments were not provided:" + missing);
  }

  const Program& program_;
  const Command& command_;
  std::string prog_name_;
  const Styles& styles_;
  Matches matches_;
};

}  // namespace

Outcome parse(const Program& program, std::span<const std::string> argv, const Styles& styles) {
  const std::string prog_name = argv.empty() ? program.name : program_name_from_path(argv[0]);
  const std::span<const std::string> args = argv.empty() ? argv : argv.subspan(1);
  auto top_error = [&](std::string_view message) {
    return Exit{2, "", render_usage_error(nullptr, prog_name, message, styles.err)};
  };

  // No arguments is a usage error: the help goes to the error text with code 2, not to the output.
  if (args.empty()) return Exit{2, "", render_help(program, nullptr, prog_name, styles.err)};
  const std::string& first = args[0];
  if (first == "-h" || first == "--help") {
    return Exit{0, render_help(program, nullptr, prog_name, styles.out), ""};
  }
  if (first == "-V" || first == "--version") return Exit{0, render_version(program), ""};
  if (first == "help") {
    // The size test comes first, since args[1] exists only when there is a second argument. "help
    // help" shows the top-level help, whatever follows it.
    if (args.size() == 1 || args[1] == "help") {
      return Exit{0, render_help(program, nullptr, prog_name, styles.out), ""};
    }
    const Command* command = program.find(args[1]);
    if (command == nullptr) return top_error(unrecognized_subcommand(program, args[1]));
    if (args.size() > 2) return top_error("unexpected argument '" + shown(args[2]) + "' found");
    return Exit{0, render_help(program, command, prog_name, styles.out), ""};
  }
  if (first.starts_with("--")) return top_error(unexpected_option(first, {"help", "version"}));
  if (looks_like_option(first))
    return top_error("unexpected argument '" + shown(first) + "' found");

  const Command* command = program.find(first);
  if (command == nullptr) return top_error(unrecognized_subcommand(program, first));
  return CommandParser(program, *command, prog_name, styles).run(args.subspan(1));
}

}  // namespace ostrel::argparse
