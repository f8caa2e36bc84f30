// The Markdown reader of manual sections: what it reads, and what it refuses because Markdown
// would show it otherwise than the manual page does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "argparse/man_markdown.hpp"

namespace ostrel::argparse {
namespace {

// What one block should read as. The term is empty for paragraphs and examples, and example is
// left out of the rows where it is false.
struct Block {
  std::string term;
  std::string text;
  bool example = false;
};

void expect_blocks(const ManSection& section, const std::vector<Block>& expected) {
  // Checked first because the loop indexes the section by the expected count. A failed ASSERT
  // returns from this helper only, not from the test that called it.
  ASSERT_EQ(section.blocks.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(section.blocks[i].term, expected[i].term);
    EXPECT_EQ(section.blocks[i].text, expected[i].text);
    EXPECT_EQ(section.blocks[i].example, expected[i].example);
  }
}

TEST(ManMarkdown, ReadsParagraphsItemsAndExamples) {
  // Lines of one paragraph or item are joined with a single space. A link is reduced to its text,
  // while a code span keeps its backticks and the asterisks inside. The item right after the
  // paragraph, and the text right after the closing fence, start new blocks without a blank line
  // between. The example keeps its indentation, its blank line and its final backslash, but not
  // the line break before the fence.
  const Result<ManSection> section = read_man_section(
      "# Exit status\n"
      "\n"
      "A paragraph over\n"
      "two lines, with `code *as is*` and a [link](other.md).\n"
      "- **0**: Success,\n"
      "  on two lines.\n"
      "- **http_proxy, ALL_PROXY**: Ignored.\n"
      "\n"
      "```sh\n"
      "  indented  line\n"
      "\n"
      "echo \"$x\" | grep '^OK:' \\\n"
      "```\n"
      "After the example.\n");
  ASSERT_TRUE(section) << section.error();
  EXPECT_EQ(section->title, "Exit status");
  expect_blocks(*section, {
                              {"", "A paragraph over two lines, with `code *as is*` and a link."},
                              {"0", "Success, on two lines."},
                              {"http_proxy, ALL_PROXY", "Ignored."},
                              {"", "  indented  line\n\necho \"$x\" | grep '^OK:' \\", true},
                              {"", "After the example."},
                          });
}

TEST(ManMarkdown, KeepsWhatMarkdownShowsAsWritten) {
  // Each piece resembles markup without being it: an underscore inside a word, a plus and a hyphen
  // in mid-line, brackets with no target directly after them, and a number with a dot that does
  // not begin a line. Link syntax inside a code span stays as typed.
  const Result<ManSection> section = read_man_section(
      "# T\n"
      "no_proxy, 1 + 2 = 3, a - b, [not a link], [x] (y), 2. not a list here, `[a](b)`.\n");
  ASSERT_TRUE(section) << section.error();
  expect_blocks(*section, {{"",
                            "no_proxy, 1 + 2 = 3, a - b, [not a link], [x] (y), 2. not a list "
                            "here, `[a](b)`."}});
}

TEST(ManMarkdown, RefusesWhatMarkdownWouldShowOtherwise) {
  struct Case {
    std::string markdown;
    std::string error;
  };
  const Case cases[] = {
      {"No title\n", "line 1: "},
      {"# \ntext\n", "line 1: "},
      {"# T\n", "line 1: a section without text"},
      {"# T\n\n## Sub\n", "line 3: "},
      {"# T\n\n1. first\n", "line 3: not shown as written: a numbered list"},
      {"# T\n\n- plain item\n", "line 3: "},
      {"# T\n\n---\n", "line 3: "},
      {"# T\n\ntext\n===\n", "line 4: "},
      {"# T\n\n| a | b |\n", "line 3: "},
      {"# T\n\n> quoted\n", "line 3: "},
      {"# T\n\n    indented code\n", "line 3: "},
      {"# T\n\n<b>html</b>\n", "line 3: "},
      {"# T\n\nsome **bold** text\n", "line 3: not shown as written: emphasis"},
      {"# T\n\nsome _emphasis_ text\n", "line 3: not shown as written: emphasis"},
      {"# T\n\nan \\* escape\n", "line 3: not shown as written"},
      {"# T\n\nan ![image](x.png)\n", "line 3: not shown as written"},
      {"# T\n\n``two backticks``\n", "line 3: not shown as written"},
      {"# T\n\ntrailing space \n", "line 3: white space at the end of the line"},
      {"# T\n\n- **term** without colon\n", "line 3: an item is"},
      {"# T\n\n- **term**:\n", "line 3: an item is"},
      {"# T\n\n- **`code`**: text\n", "line 3: a term is plain text"},
      {"# T\n\n- **a**: text\nnot indented\n", "line 4: an item goes on"},
      {"# T\n\n- **a**: text\n  ```\n", "line 4: an item goes on"},
      {"# T\n\n```sh\nno end\n", "line 3: a code block without its closing fence"},
      {"# T\n\n```\n```\n", "line 3: an empty example"},
      {"# T\n\n``` sh\nx\n```\n", "line 3: a fence names its language only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markdown);
    const Result<ManSection> section = read_man_section(c.markdown);
    // error() is asked for only after the reading is known to have failed. The first text wrongly
    // accepted ends the test, and the trace above names it.
    ASSERT_FALSE(section);
    // Only the beginning is compared, so the wording after it can change without touching this
    // table.
    EXPECT_TRUE(section.error().starts_with(c.error)) << section.error();
  }
}

}  // namespace
}  // namespace ostrel::argparse
