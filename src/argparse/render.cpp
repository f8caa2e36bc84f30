#include "argparse/render.hpp"

#include <algorithm>
#include <cstddef>

namespace ostrel::argparse {
namespace {

// The width of the fixed layout, and the most a terminal's width is used for.
constexpr std::size_t kWrapWidth = 100;
// On a terminal that leaves fewer columns than this beside the names, help goes below them.
constexpr std::size_t kMinHelpColumns = 20;
// The indent of help text placed below its name.
constexpr std::size_t kHelpBelowIndent = 10;

// Where lines end on one stream. `terminal` is false for the fixed layout.
struct Layout {
  std::size_t width;
  bool terminal;

  static Layout of(const StreamStyle& style) {
    if (style.width == 0) return {kWrapWidth, false};
    return {std::min(style.width, kWrapWidth), true};
  }

  // How wide a text is. A terminal shows one column per code point (every help text is in narrow
  // characters); the fixed layout has always counted bytes, and keeps doing so.
  std::size_t measure(std::string_view text) const {
    if (!terminal) return text.size();
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
  }
};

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

// Where wrapped words go: the column the first word starts at, the indent of the lines that
// follow, and what ends each line that is broken (it counts towards that line's width).
struct Continuation {
  std::size_t first_column;
  std::size_t indent;
  std::string_view mark = "";
};

// The words joined by spaces; a word that would pass the layout's width starts a new line. A
// word wider than the room stands alone.
std::string wrap_words(const std::vector<std::string_view>& words, const Continuation& how,
                       const Layout& layout) {
  std::string out;
  std::size_t column = how.first_column;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::size_t word_columns = layout.measure(words[i]);
    // A line may yet be broken after this word, unless it is the last.
    const std::size_t room = i + 1 < words.size() ? how.mark.size() : 0;
    if (i > 0 && column + 1 + word_columns + room > layout.width) {
      out += std::string(how.mark) + "\n" + std::string(how.indent, ' ');
      column = how.indent;
    } else if (i > 0) {
      out += ' ';
      ++column;
    }
    out += words[i];
    column += word_columns;
  }
  return out;
}

// The lines of a text, without their line feeds; no line after a final line feed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string_view::npos) end = text.size();
    words.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return words;
}

std::string wrap_text(std::string_view text, std::size_t indent, const Layout& layout) {
  return wrap_words(split_words(text), {indent, indent}, layout);
}

// The parts of a command line that a break may not split: words split at spaces, a part in
// quotes ('…' or "…") kept whole, and an option kept with the value after it.
std::vector<std::string_view> command_words(std::string_view line) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i <= line.size(); ++i) {
    if (i == line.size() || (line[i] == ' ' && quote == 0)) {
      if (i > start) tokens.push_back(line.substr(start, i - start));
      start = i + 1;
    } else if (quote == 0 && (line[i] == '\'' || line[i] == '"')) {
      quote = line[i];
    } else if (line[i] == quote) {
      quote = 0;
    }
  }
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const bool has_value =
        tokens[i].starts_with("--") && i + 1 < tokens.size() && !tokens[i + 1].starts_with("-");
    if (!has_value) {
      words.push_back(tokens[i]);
      continue;
    }
    const std::string_view option = tokens[i], value = tokens[++i];
    words.emplace_back(option.data(),
                       static_cast<std::size_t>(value.data() + value.size() - option.data()));
  }
  return words;
}

// An example command line at column 2, broken where it would pass the width: each broken line
// ends in " \\" and the next is indented four more, so that the lines still paste into a shell.
std::string example_lines(std::string_view line, const Layout& layout) {
  return "  " + wrap_words(command_words(line), {2, 6, " \\"}, layout) + "\n";
}

// The footer line by line, each wrapped at words; a line's continuation is indented two more
// than the line itself.
std::string footer_lines(std::string_view footer, const Layout& layout) {
  std::string out;
  for (const std::string_view line : split_lines(footer)) {
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    out += std::string(indent, ' ') +
           wrap_words(split_words(line.substr(indent)), {indent, indent + 2}, layout) + "\n";
  }
  return out;
}

// The parts of the usage line after "Usage: ", each kept whole when the line wraps.
std::vector<std::string> usage_parts(const Command* command, std::string_view prog_name) {
  std::vector<std::string> parts{std::string(prog_name)};
  if (command == nullptr) {
    parts.push_back("<COMMAND>");
    return parts;
  }
  parts.push_back(command->name);
  const bool has_optional =
      std::any_of(command->args.begin(), command->args.end(),
                  [](const Arg& a) { return !a.positional() && !a.required; });
  if (has_optional) parts.push_back("[OPTIONS]");
  for (const Arg& a : command->args) {
    if (!a.positional() && a.required) parts.push_back(display_name(a));
  }
  for (const Arg& a : command->args) {
    if (a.positional()) parts.push_back(a.required ? display_name(a) : "[" + a.placeholder + "]");
  }
  return parts;
}

// "Usage: {parts}" and a line feed. The fixed layout keeps it on one line; on a terminal it wraps,
// continuation lines indented under the first part.
std::string usage_line(const Command* command, std::string_view prog_name, const Layout& layout,
                       const Paint& paint) {
  constexpr std::size_t kIndent = 7;  // "Usage: "
  const std::vector<std::string> parts = usage_parts(command, prog_name);
  std::string line;
  if (layout.terminal) {
    line = wrap_words({parts.begin(), parts.end()}, {kIndent, kIndent}, layout);
  } else {
    for (const std::string& part : parts) line += (line.empty() ? "" : " ") + part;
  }
  return paint.heading("Usage:") + " " + line + "\n";
}

struct Row {
  std::string left;     // plain text, for width
  std::string painted;  // what is printed
  std::string help;
};

std::string render_rows(const std::vector<Row>& rows, const Layout& layout) {
  std::size_t name_width = 0;
  for (const Row& r : rows) name_width = std::max(name_width, layout.measure(r.left));
  const std::size_t help_column = name_width + 4;
  const bool beside = !layout.terminal || help_column + kMinHelpColumns <= layout.width;
  std::string out;
  for (const Row& r : rows) {
    out += "  " + r.painted;
    if (!r.help.empty() && beside) {
      out += std::string(help_column - 2 - layout.measure(r.left), ' ');
      out += wrap_text(r.help, help_column, layout);
    } else if (!r.help.empty()) {
      out += "\n" + std::string(kHelpBelowIndent, ' ');
      out += wrap_text(r.help, kHelpBelowIndent, layout);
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
                        const StreamStyle& style) {
  const Paint paint{style.color};
  const Layout layout = Layout::of(style);
  const std::string& about = command ? command->about : program.about;
  std::string out = (layout.terminal ? wrap_text(about, 0, layout) : about) + "\n\n";
  out += usage_line(command, prog_name, layout, paint);

  if (command == nullptr) {
    std::vector<Row> rows;
    rows.reserve(program.commands.size() + 1);
    for (const Command& c : program.commands)
      rows.push_back({c.name, paint.literal(c.name), c.about});
    const std::string help_about = "Print this message or the help of the given subcommand(s)";
    rows.push_back({"help", paint.literal("help"), help_about});
    out += "\n" + paint.heading("Commands:") + "\n" + render_rows(rows, layout);
    out += "\n" + paint.heading("Options:") + "\n";
    out += render_rows({{"-h, --help", paint.literal("-h, --help"), "Print help"},
                        {"-V, --version", paint.literal("-V, --version"), "Print version"}},
                       layout);
    if (!program.footer.empty()) out += "\n" + footer_lines(program.footer, layout);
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
    out += "\n" + paint.heading("Arguments:") + "\n" + render_rows(positionals, layout);
  out += "\n" + paint.heading("Options:") + "\n" + render_rows(options, layout);
  if (!command->examples.empty()) {
    out += "\n" + paint.heading(command->examples.size() == 1 ? "Example:" : "Examples:") + "\n";
    for (const std::string& example : command->examples) out += example_lines(example, layout);
  }
  return out;
}

std::string render_usage_error(const Command* command, std::string_view prog_name,
                               std::string_view message, const StreamStyle& style) {
  const Paint paint{style.color};
  std::string out = paint.error("error:") + " " + std::string(message) + "\n\n";
  out += usage_line(command, prog_name, Layout::of(style), paint) + "\n";
  out += "For more information, try '" + paint.literal("--help") + "'.\n";
  return out;
}

std::string render_version(const Program& program) {
  return program.name + " " + program.version + "\n";
}

}  // namespace ostrel::argparse
