#pragma once

#include <string_view>

#include "argparse/man_page.hpp"
#include "util/result.hpp"

namespace ostrel::argparse {

/// One manual section written as a Markdown file, read as the manual will show it. The file is
/// its `# Title` line, then blocks separated by blank lines:
///  - a paragraph: lines of text, joined by single spaces;
///  - definition items, one per `- **term**: text` line, the text continued on lines indented
///    by two spaces (an item of `ManBlock::term` and `ManBlock::text`);
///  - an example: a fenced code block (three backticks, an optional language name), its lines
///    kept exactly.
/// In text, `code` is kept with its backticks (the man page sets it in bold) and a link
/// `[words](target)` becomes its words. Anything else that Markdown would show otherwise
/// (further headings, other lists, quotes, tables, HTML, emphasis, escapes, indented code, a
/// line that trails white space) is refused, naming its line: the page then never says
/// something other than the file shows.
Result<ManSection> read_man_section(std::string_view markdown);

}  // namespace ostrel::argparse
