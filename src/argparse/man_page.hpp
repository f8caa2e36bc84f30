#pragma once

#include <string>
#include <vector>

#include "argparse/grammar.hpp"

namespace ostrel::argparse {

/// One block of a manual section: a paragraph, a tagged paragraph (`term` in bold, `text`
/// indented below it) or an example. All text is plain except that `text between backticks` is
/// code, shown in bold; the renderer escapes the rest.
struct ManBlock {
  std::string term;  // empty for a paragraph or an example
  std::string text;
  bool example = false;  // lines typed at a shell: indented, each line shown exactly as it is
};

/// A manual section the grammar knows nothing about (exit statuses, environment, files,
/// examples): its blocks in order.
struct ManSection {
  std::string title;
  std::vector<ManBlock> blocks;
};

/// What the page says beyond the grammar.
struct ManPage {
  std::string date;                   // the version's release, e.g. "2026-12-15"
  std::vector<ManBlock> description;  // DESCRIPTION, after the program's about line
  std::vector<ManSection> sections;   // after COMMANDS, in order
};

/// The program's section 1 manual page in roff with the man macros: NAME, SYNOPSIS,
/// DESCRIPTION, OPTIONS and COMMANDS from the grammar and `page`, then `page.sections`. Every
/// character outside ASCII is written as a groff glyph escape, so the page is ASCII whatever
/// the input, and text lines are broken to at most 80 bytes where they have a space to break at.
std::string render_man_page(const Program& program, const ManPage& page);

}  // namespace ostrel::argparse
