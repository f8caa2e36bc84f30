#include "argparse/render.hpp"

#include <algorithm>
#include <cstddef>

namespace ostrel::argparse {
namespace {

constexpr std::size_t kWrapWidth = 100;

struct Paint {
  bool on;
  std::string wrap(std::string_view text, std::string_view code) const {
    if (!on) return std::string(text);
    return std::string("\x1b[") + std::string(code) + "m" + std::string(text) + "\x1b[0m";
  }
  std::string heading(std::string_view t) const { return wrap(t, "1;4"); }
  std::string literal(std::string_view t) const { return wrap(t, "1"); }
  std::string error(std::string_view t) const { return wrap(t, "1;31"); }
};

std::string usage_line(const Program& program, const Command* command, std::string_view prog_name) {
  std::string line(prog_name);
  if (command == nullptr) return line + " <COMMAND>";
  line += " " + command->name;
  const bool has_optional =
      std::any_of(command->args.begin(), command->args.end(),
                  [](const Arg& a) { return !a.positional() && !a.required; });
  if (has_optional) line += " [OPTIONS]";
  for (const Arg& a : command->args) {
    if (!a.positional() && a.required) line += " " + display_name(a);
  }
  for (const Arg& a : command->args) {
    if (a.positional()) line += " " + (a.required ? display_name(a) : "[" + a.placeholder + "]");
  }
  (void)program;
  return line;
}

// Words of `text` wrapped so that no line passes kWrapWidth, continuation lines indented.
std::string wrap_text(std::string_view text, std::size_t indent) {
  std::string out;
  std::size_t column = indent;
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view word = text.substr(pos, end - pos);
    if (!first && column + 1 + word.size() > kWrapWidth) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
    pos = end + 1;
  }
  return out;
}

struct Row {
  std::string left;     // plain text, for width
  std::string painted;  // what is printed
  std::string help;
};

std::string render_rows(const std::vector<Row>& rows) {
  std::size_t width = 0;
  for (const Row& r : rows) width = std::max(width, r.left.size());
  std::string out;
  for (const Row& r : rows) {
    out += "  " + r.painted;
    if (!r.help.empty()) {
      out += std::string(width - r.left.size() + 2, ' ');
      out += wrap_text(r.help, width + 4);
    }
    out += '\n';
  }
  return out;
}

std::string arg_help(const Arg& a) {
  std::string help = a.help;
  auto append = [&](const std::string& extra) { help += help.empty() ? extra : " " + extra; };
  if (!a.choices.empty()) {
    std::string values;
    for (const std::string& c : a.choices) values += (values.empty() ? "" : ", ") + c;
    append("[possible values: " + values + "]");
  }
  if (a.default_value) append("[default: " + *a.default_value + "]");
  return help;
}

}  // namespace

std::string program_name_from_path(std::string_view path) {
  const std::size_t end = path.find_last_not_of('/');
  if (end == std::string_view::npos) return std::string(path);
  const std::size_t slash = path.rfind('/', end);
  const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
  return std::string(path.substr(begin, end + 1 - begin));
}

std::string display_name(const Arg& arg) {
  if (arg.positional()) return "<" + arg.placeholder + ">";
  if (arg.type == ValueType::Flag) return "--" + arg.long_name;
  return "--" + arg.long_name + " <" + arg.placeholder + ">";
}

std::string render_help(const Program& program, const Command* command, std::string_view prog_name,
                        bool color) {
  const Paint paint{color};
  std::string out = (command ? command->about : program.about) + "\n\n";
  out += paint.heading("Usage:") + " " + usage_line(program, command, prog_name) + "\n";

  if (command == nullptr) {
    std::vector<Row> rows;
    for (const Command& c : program.commands)
      rows.push_back({c.name, paint.literal(c.name), c.about});
    const std::string help_about = "Print this message or the help of the given subcommand(s)";
    rows.push_back({"help", paint.literal("help"), help_about});
    out += "\n" + paint.heading("Commands:") + "\n" + render_rows(rows);
    out += "\n" + paint.heading("Options:") + "\n";
    out += render_rows({{"-h, --help", paint.literal("-h, --help"), "Print help"},
                        {"-V, --version", paint.literal("-V, --version"), "Print version"}});
    return out;
  }

  std::vector<Row> positionals;
  std::vector<Row> options;
  for (const Arg& a : command->args) {
    const std::string name = display_name(a);
    if (a.positional()) {
      positionals.push_back({name, paint.literal(name), arg_help(a)});
    } else {
      options.push_back({"    " + name, "    " + paint.literal(name), arg_help(a)});
    }
  }
  options.push_back({"-h, --help", paint.literal("-h, --help"), "Print help"});
  if (!positionals.empty())
    out += "\n" + paint.heading("Arguments:") + "\n" + render_rows(positionals);
  out += "\n" + paint.heading("Options:") + "\n" + render_rows(options);
  return out;
}

std::string render_usage_error(const Program& program, const Command* command,
                               std::string_view prog_name, std::string_view message, bool color) {
  const Paint paint{color};
  std::string out = paint.error("error:") + " " + std::string(message) + "\n\n";
  out += paint.heading("Usage:") + " " + usage_line(program, command, prog_name) + "\n\n";
  out += "For more information, try '" + paint.literal("--help") + "'.\n";
  return out;
}

std::string render_version(const Program& program) {
  return program.name + " " + program.version + "\n";
}

}  // namespace ostrel::argparse
