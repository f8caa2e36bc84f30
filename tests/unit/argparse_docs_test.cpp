// The manual page and completion renderers on toy grammars: text of any content must come out
// as the same text, never as markup or shell syntax.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "argparse/completions.hpp"
#include "argparse/man_page.hpp"

namespace ostrel::argparse {
namespace {

// A program whose only text under test is the help of one flag of one command.
Program with_help(const std::string& help) {
  Arg dry{"dry", "dry-run", "", ValueType::Flag, false, false, std::nullopt, {}, help};
  return {"toy", "0.1", "A toy", {{"go", "Go somewhere", {dry}}}};
}

TEST(ManPage, TextComesOutAsTheSameCharacters) {
  struct Case {
    std::string text;
    std::string roff;
  };
  const Case cases[] = {
      {"a\\b", "a\\eb"},
      {"auto-detected --glb", "auto\\-detected \\-\\-glb"},
      {".glb model", "\\&.glb model"},
      {"'quoted' `code`", "\\(aqquoted\\(aq \\(gacode\\(ga"},
      {"one\n.two", "one\n\\&.two"},
      {"caf\xc3\xa9", "caf\\[u00E9]"},
      {"STEP \xe2\x86\x92 GLB \xe2\x80\x94 ok", "STEP \\[u2192] GLB \\(em ok"},
      {"smile \xf0\x9f\x98\x80", "smile \\[u1F600]"},
      {"bad \xff byte", "bad \\[uFFFD] byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string page = render_man_page(with_help(c.text), {});
    EXPECT_NE(page.find("\n" + c.roff + "\n"), std::string::npos) << page;
  }
}

TEST(ManPage, NoTextBecomesARequestLine) {
  const std::string hostile = "x\n.SH INJECTED\n'br\n\\fBbold\n\"q";
  Arg level{"level", "level", hostile, ValueType::Choice, true, true, hostile, {hostile}, hostile};
  Arg slug{"slug", "", hostile, ValueType::Text, false, false, std::nullopt, {}, hostile};
  const Program program{"toy", hostile, hostile, {{hostile, hostile, {level, slug}}}};
  const std::string page =
      render_man_page(program, {{hostile, hostile, {{hostile, hostile}, {hostile, hostile}}}});

  const std::set<std::string> requests = {".TH", ".SH", ".SS", ".TP", ".PP", ".br", ".nh", ".ad"};
  std::istringstream lines(page);
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(line.starts_with("'"));
    EXPECT_FALSE(line.starts_with(".SH INJECTED"));
    if (line.starts_with(".")) {
      EXPECT_TRUE(requests.contains(line.substr(0, 3)));
    }
    for (unsigned char c : line) EXPECT_LT(c, 0x80u);
  }
}

TEST(Completions, HelpTextStaysInsideItsQuotes) {
  struct Case {
    std::string help;
    std::string zsh;   // the option's _arguments word, as written in the script
    std::string fish;  // the -d argument
  };
  const Case cases[] = {
      {"it's", "'--dry-run[it'\\''s]'", "-d 'it\\'s'"},
      {"a [b] c", "'--dry-run[a [b\\] c]'", "-d 'a [b] c'"},
      {"back\\slash", "'--dry-run[back\\\\slash]'", "-d 'back\\\\slash'"},
      {"$HOME `id`", "'--dry-run[$HOME `id`]'", "-d '$HOME `id`'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.help);
    const Program program = with_help(c.help);
    EXPECT_NE(render_zsh_completion(program).find(" " + c.zsh + " "), std::string::npos);
    EXPECT_NE(render_fish_completion(program).find(" " + c.fish + "\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace ostrel::argparse
