#pragma once

#include <string>
#include <vector>

#include "argparse/grammar.hpp"

namespace ostrel::argparse {

/// A tagged paragraph: `term` in bold, `text` indented below it. Both are plain text.
struct ManEntry {
  std::string term;
  std::string text;
};

/// A manual section the grammar knows nothing about (exit statuses, environment, files): an
/// optional lead paragraph, then tagged paragraphs. All text is plain; the renderer escapes it.
struct ManSection {
  std::string title;
  std::string lead;
  std::vector<ManEntry> entries;
};

/// The program's section 1 manual page in roff with the man macros: NAME, SYNOPSIS,
/// DESCRIPTION, OPTIONS and COMMANDS from the grammar, then `extra` in order. Every character
/// outside ASCII is written as a groff glyph escape, so the page is ASCII whatever the input.
std::string render_man_page(const Program& program, const std::vector<ManSection>& extra);

}  // namespace ostrel::argparse
