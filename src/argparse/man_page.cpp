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
  if (!a.help.empty()) lines.push_back(roff(a.help));
  if (!a.choices.empty()) {
    std::string values;
    for (const std::string& c : a.choices) values += (values.empty() ? "" : ", ") + bold(c);
    lines.push_back("Possible values: " + values);
  }
  if (a.default_value) lines.push_back("Default: " + bold(*a.default_value));

  std::string out = ".TP\n" + tag + "\n";
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i == 0 ? "" : ".br\n") + lines[i] + "\n";
  return out;
}

std::string tagged(std::string_view term, std::string_view text) {
  return ".TP\n" + bold(term) + "\n" + roff(text) + "\n";
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::string render_man_page(const Program& program, const std::vector<ManSection>& extra) {
  const std::string name = bold(program.name);
  std::string out = ".TH " + macro_arg(upper(program.name)) + " 1 \"\" " +
                    macro_arg(program.name + " " + program.version) + " \"User Commands\"\n";
  out += ".nh\n.ad l\n";

  out += ".SH NAME\n" + roff(program.name) + " \\- " + roff(program.about) + "\n";
  out += ".SH SYNOPSIS\n";
  out += name + " \\fICOMMAND\\fR [\\fIOPTIONS\\fR]\n.br\n";
  out += bold(program.name + " help") + " [\\fICOMMAND\\fR]\n.br\n";
  out += name + " {" + bold("--help") + " | " + bold("--version") + "}\n";
  out += ".SH DESCRIPTION\n" + roff(program.about) + "\n";

  out += ".SH OPTIONS\n";
  out += ".TP\n" + bold("-h") + ", " + bold("--help") + "\n" +
         "Print help; after a command, print the help of that command.\n";
  out += ".TP\n" + bold("-V") + ", " + bold("--version") + "\nPrint the name and version.\n";

  out += ".SH COMMANDS\n";
  for (const Command& command : program.commands) {
    out += ".SS " + macro_arg(command.name) + "\n" + roff(command.about) + "\n";
    out += ".PP\n" + synopsis(program, command);
    for (const Arg& a : command.args) out += arg_entry(a);
  }
  out += ".SS " + macro_arg("help") + "\nPrint the help of the program, or of the given command.\n";
  out += ".PP\n" + bold(program.name + " help") + " [\\fICOMMAND\\fR]\n";

  for (const ManSection& section : extra) {
    out += ".SH " + macro_arg(upper(section.title)) + "\n";
    if (!section.lead.empty()) out += roff(section.lead) + "\n";
    for (const ManEntry& entry : section.entries) out += tagged(entry.term, entry.text);
  }
  return out;
}

}  // namespace ostrel::argparse
