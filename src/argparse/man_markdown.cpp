/*
 * Reads one Markdown file into a ManSection and refuses markup it does not handle. The Reader's
 * constructor splits the input into lines; read() checks them for trailing white space, takes the
 * title, then picks a block reader by how the next line starts. The block readers share next_, the
 * index of the first unread line, and move it past what they take. Text of paragraphs and items
 * has its links reduced to words and is then checked for leftover markup; examples skip both
 * steps. The first failure ends the reading.
 */
#include "argparse/man_markdown.hpp"

#include <cctype>
#include <string>
#include <vector>

namespace ostrel::argparse {
namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kItemStart = "- **";
constexpr std::string_view kContinuation = "  ";

bool blank(std::string_view line) { return line.empty(); }

bool alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string at_line(std::size_t index, std::string_view what) {
  return "line " + std::to_string(index + 1) + ": " + std::string(what);
}

// Why a line cannot start a paragraph: it would start another kind of block in Markdown, or an
// item written otherwise than `- **term**: text`. Empty when it can.
std::string_view refused_start(std::string_view line) {
  // Needs a line that is not empty, since front() has no value otherwise; paragraph() stops at
  // blank lines before calling.
  if (line.front() == ' ' || line.front() == '\t') return "indented text (code or a continuation)";
  if (line.front() == '-') return "a list item that is not `- **term**: text`, or a rule";
  if (std::string_view("#>|<*+=_").find(line.front()) != std::string_view::npos) {
    return "a heading, quote, table, HTML, list or rule";
  }
  std::size_t digits = 0;
  while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])) != 0) {
    ++digits;
  }
  // Digits alone are fine: "12. x" and "12) x" are refused, while "1990 was" passes because a
  // space follows the digits.
  if (digits > 0 && digits < line.size() && (line[digits] == '.' || line[digits] == ')')) {
    return "a numbered list";
  }
  return {};
}

// Links `[words](target)` outside code replaced by their words; images are left as they are.
std::string without_links(std::string_view text) {
  std::string out;
  bool code = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '`') code = !code;
    if (!code && text[i] == '[' && (i == 0 || text[i - 1] != '!')) {
      const std::size_t close = text.find(']', i + 1);
      // A link needs "](" right after its words and no second '[' inside them. For "[a [b](c)" the
      // first '[' is copied as text and the inner "[b](c)" is tried on its own turn, giving "[a
      // b".
      const bool link = close != std::string_view::npos && close + 1 < text.size() &&
                        text[close + 1] == '(' &&
                        text.substr(i + 1, close - i - 1).find('[') == std::string_view::npos;
      const std::size_t end = link ? text.find(')', close + 2) : std::string_view::npos;
      // A target with a space, such as one followed by a title, is left as written, so that
      // refused_inline later finds its "](" and fails the block.
      if (end != std::string_view::npos &&
          text.substr(close + 2, end - close - 2).find(' ') == std::string_view::npos) {
        out += text.substr(i + 1, close - i - 1);
        // The loop's increment then steps past the ')': "see [man](x.md) now" becomes "see man
        // now".
        i = end;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Why text (outside its code spans) would not show as itself in Markdown; empty when it would.
std::string_view refused_inline(std::string_view text) {
  // Checked first, because the loop below flips `code` at every single backtick and would take a
  // pair as an empty span.
  if (text.find("``") != std::string_view::npos) return "a code span of two backticks";
  bool code = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '`') code = !code;
    if (code) continue;
    if (c == '*' || c == '\\' || c == '<') return "emphasis, an escape or HTML";
    if (text.substr(i, 2) == "~~" || text.substr(i, 2) == "](" || text.substr(i, 2) == "![") {
      return "strike-through, an image or a link this reader does not know";
    }
    // An underscore outside code passes only between two letters or digits: snake_case is kept,
    // while _word_ and a trailing underscore are refused.
    if (c == '_' && !(i > 0 && alnum(text[i - 1]) && i + 1 < text.size() && alnum(text[i + 1]))) {
      return "emphasis with underscores";
    }
  }
  return {};
}

// Text of a paragraph or an item, as ManBlock text: links replaced by their words.
Result<std::string> inline_text(std::string_view text, std::size_t index) {
  std::string out = without_links(text);
  if (const std::string_view why = refused_inline(out); !why.empty()) {
    return fail(at_line(index, "not shown as written: " + std::string(why)));
  }
  return out;
}

class Reader {
 public:
  // The lines are views into `markdown`, which must outlive the Reader. A final line break adds no
  // empty line: "a\n" gives one line, "a\n\nb" gives three.
  explicit Reader(std::string_view markdown) {
    while (!markdown.empty()) {
      const std::size_t end = markdown.find('\n');
      lines_.push_back(markdown.substr(0, end));
      if (end == std::string_view::npos) break;
      markdown.remove_prefix(end + 1);
    }
  }

  Result<ManSection> read() {
    // This covers the whole file before any block is read, fenced code included; item() relies on
    // it to find a character other than a space in each continuation line.
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      const std::string_view line = lines_[i];
      if (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        return fail(at_line(i, "white space at the end of the line"));
      }
    }
    if (lines_.empty() || !lines_[0].starts_with("# ") || lines_[0].size() == 2) {
      return fail(at_line(0, "the file starts with its `# Title`"));
    }
    ManSection section{std::string(lines_[0].substr(2)), {}};
    next_ = 1;
    while (next_ < lines_.size()) {
      if (blank(lines_[next_])) {
        ++next_;
        continue;
      }
      // Each reader starts at next_ and, on success, leaves it at least one line further, so the
      // loop ends.
      Result<ManBlock> block = lines_[next_].starts_with(kFence)       ? example()
                               : lines_[next_].starts_with(kItemStart) ? item()
                                                                       : paragraph();
      if (!block) return std::unexpected(std::move(block.error()));
      section.blocks.push_back(std::move(*block));
    }
    if (section.blocks.empty()) return fail(at_line(0, "a section without text"));
    return section;
  }

 private:
  // A fenced code block: every line up to the closing fence as it is.
  Result<ManBlock> example() {
    const std::size_t open = next_++;
    const std::string_view language = lines_[open].substr(kFence.size());
    for (const char c : language) {
      if (!alnum(c) && c != '-' && c != '+' && c != '_') {
        return fail(at_line(open, "a fence names its language only"));
      }
    }
    std::string text;
    for (; next_ < lines_.size(); ++next_) {
      if (lines_[next_] == kFence) {
        ++next_;
        if (text.empty()) return fail(at_line(open, "an empty example"));
        text.pop_back();  // the last line's break
        return ManBlock{"", std::move(text), true};
      }
      text += std::string(lines_[next_]) + "\n";
    }
    return fail(at_line(open, "a code block without its closing fence"));
  }

  // `- **term**: text`, continued on lines indented by two spaces.
  Result<ManBlock> item() {
    const std::size_t first = next_++;
    const std::string_view line = lines_[first];
    // In "- **term**: text" the term starts at 4 and term_end is 8, so the four characters from
    // there must be "**: "; term_end at 4 would mean an empty term.
    const std::size_t term_end = line.find("**", kItemStart.size());
    if (term_end == std::string_view::npos || term_end == kItemStart.size() ||
        line.substr(term_end, 4) != "**: " || line.size() == term_end + 4) {
      return fail(at_line(first, "an item is `- **term**: text`"));
    }
    const std::string_view term = line.substr(kItemStart.size(), term_end - kItemStart.size());
    // Backticks and brackets are refused here too, as render_man_page prints a term without
    // treating backticks as code.
    if (term.find_first_of("`[]\\<*") != std::string_view::npos || !refused_inline(term).empty()) {
      return fail(at_line(first, "a term is plain text"));
    }
    std::string text(line.substr(term_end + 4));
    for (; next_ < lines_.size() && !blank(lines_[next_]); ++next_) {
      const std::string_view more = lines_[next_];
      if (more.starts_with(kItemStart)) break;
      const std::size_t indent = more.find_first_not_of(' ');
      if (!more.starts_with(kContinuation) || more.substr(indent).starts_with(kFence)) {
        return fail(at_line(next_,
                            "an item goes on in lines indented by two spaces, and a paragraph "
                            "after it follows a blank line"));
      }
      text += " " + std::string(more.substr(indent));
    }
    Result<std::string> shown = inline_text(text, first);
    if (!shown) return std::unexpected(std::move(shown.error()));
    return ManBlock{std::string(term), std::move(*shown)};
  }

  // Lines of text up to a blank line, an item or a fence, joined by single spaces.
  Result<ManBlock> paragraph() {
    const std::size_t first = next_;
    std::string text;
    for (; next_ < lines_.size() && !blank(lines_[next_]); ++next_) {
      const std::string_view line = lines_[next_];
      // An item or a fence ends the paragraph even without a blank line before it. The test skips
      // the first line, which read() has already sorted.
      if (next_ > first && (line.starts_with(kItemStart) || line.starts_with(kFence))) break;
      if (const std::string_view why = refused_start(line); !why.empty()) {
        return fail(at_line(next_, "not shown as written: " + std::string(why)));
      }
      text += (text.empty() ? "" : " ") + std::string(line);
    }
    Result<std::string> shown = inline_text(text, first);
    if (!shown) return std::unexpected(std::move(shown.error()));
    return ManBlock{"", std::move(*shown)};
  }

  std::vector<std::string_view> lines_;
  std::size_t next_ = 0;
};

}  // namespace

// The section holds its own strings, so it does not depend on `markdown` staying alive.
Result<ManSection> read_man_section(std::string_view markdown) { return Reader(markdown).read(); }

}  // namespace ostrel::argparse
