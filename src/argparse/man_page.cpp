#include "argparse/man_page.hpp"

#include <cstdio>
#include <string_view>

#include "util/utf8.hpp"

namespace ostrel::argparse {
namespace {

// Plain text as roff input: backslashes, quotes and backticks printed as themselves, every hyphen
// a hyphen-minus (so that options and paths copy and search as typed), a dot at the start of a
// line made ordinary, and every character outside ASCII written as a glyph escape.
std::string roff(std::string_view text) {
  const std::string valid = utf8::to_lossy(text);
  std::string out;
  bool line_start = true;
  for (std::size_t i = 0; i < valid.size();) {
    const auto byte = static_cast<unsigned char>(valid[i]);
    if (line_start && byte == '.') out += "\\&";
    line_start = byte == '\n';
    if (byte < 0x80) {
      switch (byte) {
        case '\\':
          out += "\\e";
          break;
        case '-':
          out += "\\-";
          break;
        case '\'':
          out += "\\(aq";
          break;
        case '`':
          out += "\\(ga";
          break;
        default:
          out += static_cast<char>(byte);
      }
      ++i;
      continue;
    }
    const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    unsigned code = byte & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      code = (code << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3Fu);
    }
    if (code == 0x2013 || code == 0x2014) {
      out += code == 0x2013 ? "\\(en" : "\\(em";  // classic names, known to whatis too
    } else {
      char glyph[16];
      std::snprintf(glyph, sizeof glyph, "\\[u%04X]", code);
      out += glyph;
    }
    i += length;
  }
  return out;
}

// One argument of a request line, quoted so that spaces stay inside it, all on that line.
std::string macro_arg(std::string_view text) {
  std::string out = "\"";
  for (char c : roff(text)) {
    if (c == '"') {
      out += "\\(dq";
    } else {
      out += c == '\n' ? ' ' : c;
    }
  }
  return out + "\"";
}

// Plain text as roff input like `roff`, except that text between a pair of backticks is code,
// shown in bold without the backticks. A backtick without a partner is shown as itself.
std::string prose(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t open = text.find('`', i);
    const std::size_t close = open == std::string_view::npos ? open : text.find('`', open + 1);
    if (close == std::string_view::npos) {
      out += roff(text.substr(i));
      break;
    }
    out += roff(text.substr(i, open - i)) + "\\fB" + roff(text.substr(open + 1, close - open - 1)) +
           "\\fR";
    i = close + 1;
  }
  return out;
}

// Roff text lines broken at spaces so that each is at most 80 bytes long where a space allows.
// A space after a backslash (an unbreakable one) or next to another space is never a break, and
// a line that would start with a dot is made ordinary.
std::string wrap(std::string_view text) {
  constexpr std::size_t kWidth = 80;
  std::string out;
  std::size_t line_start = 0;
  std::size_t last_break = std::string_view::npos;
  auto cut = [&](std::size_t at) {
    out += std::string(text.substr(line_start, at - line_start)) + "\n";
    line_start = at + 1;
    last_break = std::string_view::npos;
    if (line_start < text.size() && text[line_start] == '.') out += "\\&";
  };
  // Ends the line at the last break when the line up to `end` is too long.
  auto fit = [&](std::size_t end) {
    if (end - line_start > kWidth && last_break != std::string_view::npos) cut(last_break);
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      fit(i);
      cut(i);
    } else if (text[i] == ' ' && i > line_start && text[i - 1] != '\\' && text[i - 1] != ' ' &&
               i + 1 < text.size() && text[i + 1] != ' ' && text[i + 1] != '\n') {
      fit(i);
      last_break = i;
    }
  }
  fit(text.size());
  return out + std::string(text.substr(line_start));
}

// The date argument of the title line, as it is (a hyphen there is not an option's): only
// letters, digits, hyphens, commas and spaces are kept.
std::string date_arg(std::string_view date) {
  std::string out = "\"";
  for (char c : date) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '-' || c == ',' || c == ' ';
    if (keep) out += c;
  }
  return out + "\"";
}

std::string bold(std::string_view text) { return "\\fB" + roff(text) + "\\fR"; }
std::string italic(std::string_view text) { return "\\fI" + roff(text) + "\\fR"; }

// The argument as it is typed: "--name NAME", "--no-optimize" or "SLUG".
std::string arg_term(const Arg& a) {
  if (a.positional()) return italic(a.placeholder);
  std::string term = bold("--" + a.long_name);
  if (a.type != ValueType::Flag) term += "\\ " + italic(a.placeholder);  // no line break inside
  return term;
}

std::string synopsis(const Program& program, const Command& command) {
  std::string line = bold(program.name + " " + command.name);
  for (const Arg& a : command.args) {
    line += " " + (a.required ? arg_term(a) : "[" + arg_term(a) + "]");
    if (a.repeatable) line += "...";
  }
  return line + "\n";
}

std::string arg_entry(const Arg& a) {
  std::string tag = arg_term(a);
  if (a.required) tag += " (required)";
  if (a.repeatable) tag += " (repeatable)";
  std::vector<std::string> lines;
  if (!a.help.empty()) lines.push_back(wrap(prose(a.help)));
  if (!a.choices.empty()) {
    std::string values;
    for (const std::string& c : a.choices) values += (values.empty() ? "" : ", ") + bold(c);
    lines.push_back(wrap("Possible values: " + values));
  }
  if (a.default_value) lines.push_back(wrap("Default: " + bold(*a.default_value)));

  std::string out = ".TP\n" + tag + "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : ".br\n") + lines[i] + "\n";
  return out;
}

// Lines typed at a shell: indented, each shown exactly as it is.
std::string example(std::string_view lines) {
  return ".RS 4\n.nf\n" + roff(lines) + "\n.fi\n.RE\n";
}

// The blocks of a section. A paragraph right after the heading needs no paragraph request.
std::string blocks(const std::vector<ManBlock>& blocks, bool after_heading) {
  std::string out;
  for (const ManBlock& block : blocks) {
    if (!block.term.empty()) {
      out += ".TP\n" + bold(block.term) + "\n" + wrap(prose(block.text)) + "\n";
    } else {
      if (!after_heading) out += ".PP\n";
      if (block.example) {
        out += example(block.text);
      } else {
        out += wrap(prose(block.text)) + "\n";
      }
    }
    after_heading = false;
  }
  return out;
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::string render_man_page(const Program& program, const ManPage& page) {
  const std::string name = bold(program.name);
  std::string out = ".TH " + macro_arg(upper(program.name)) + " 1 " + date_arg(page.date) + " " +
                    macro_arg(program.name + " " + program.version) + " \"User Commands\"\n";
  out += ".nh\n.ad l\n";

  out += ".SH NAME\n" + wrap(roff(program.name) + " \\- " + roff(program.about)) + "\n";
  out += ".SH SYNOPSIS\n";
  out += name + " \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n.br\n";
  out += bold(program.name + " help") + " [\\fICOMMAND\\fR]\n.br\n";
  out += name + " {" + bold("--help") + " | " + bold("--version") + "}\n";
  out += ".SH DESCRIPTION\n" + wrap(prose(program.about)) + "\n";
  out += blocks(page.description, false);

  out += ".SH OPTIONS\n";
  out += ".TP\n" + bold("-h") + ", " + bold("--help") + "\n" +
         "Print help; after a command, print the help of that command.\n";
  out += ".TP\n" + bold("-V") + ", " + bold("--version") + "\nPrint the name and version.\n";

  out += ".SH COMMANDS\n";
  for (const Command& command : program.commands) {
    out += ".SS " + macro_arg(command.name) + "\n" + wrap(prose(command.about)) + "\n";
    out += ".PP\n" + wrap(synopsis(program, command));
    for (const Arg& a : command.args) out += arg_entry(a);
    if (!command.examples.empty()) {
      std::string lines;
      for (const std::string& line : command.examples) lines += (lines.empty() ? "" : "\n") + line;
      out += ".PP\n" + std::string(command.examples.size() == 1 ? "Example:" : "Examples:") + "\n";
      out += example(lines);
    }
  }
  out += ".SS " + macro_arg("help") + "\nPrint the help of the program, or of the given command.\n";
  out += ".PP\n" + bold(program.name + " help") + " [\\fICOMMAND\\fR]\n";

  for (const ManSection& section : page.sections) {
    out += ".SH " + macro_arg(upper(section.title)) + "\n" + blocks(section.blocks, true);
  }
  return out;
}

}  // namespace ostrel::argparse
