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
      {"'quoted' `code`", "\\(aqquoted\\(aq \\fBcode\\fR"},
      {"`--glb` path, `a` + `b`", "\\fB\\-\\-glb\\fR path, \\fBa\\fR + \\fBb\\fR"},
      {"one ` alone", "one \\(ga alone"},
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
  const std::vector<ManBlock> blocks = {{hostile, hostile}, {"", hostile}, {"", hostile, true}};
  const std::string page = render_man_page(program, {hostile, blocks, {{hostile, blocks}}});

  const std::set<std::string> requests = {".TH", ".SH", ".SS", ".TP", ".PP", ".br",
                                          ".nh", ".ad", ".RS", ".RE", ".nf", ".fi"};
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

TEST(ManPage, TitleLineCarriesTheDateAsItIs) {
  const std::string page = render_man_page(with_help("x"), {"2026-12-15", {}, {}});
  EXPECT_TRUE(page.starts_with(".TH \"TOY\" 1 \"2026-12-15\" \"toy 0.1\" \"User Commands\"\n"))
      << page;
}

// Text lines are broken at spaces to at most 80 bytes, except inside an example; no word is
// lost, and a line that would start with a dot is made ordinary.
TEST(ManPage, TextLinesAreBrokenAtSpaces) {
  std::string help;
  for (int i = 0; i < 40; ++i)
    help += "word" + std::to_string(i) + " .dot" + std::to_string(i) + " ";
  help += std::string(100, 'x');
  const std::string example = "example " + std::string(90, 'e');
  const std::string page =
      render_man_page(with_help(help), {"", {}, {{"Examples", {{"", example, true}}}}});

  std::istringstream lines(page);
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    SCOPED_TRACE(line);
    if (line == example) continue;
    if (line.find(' ') != std::string::npos) {
      EXPECT_LE(line.size(), 80u);
    }
    if (line.starts_with("\\&")) line.erase(0, 2);
    if (line.starts_with("word") || line.starts_with(".dot") || line.starts_with("xxx")) {
      text += (text.empty() ? "" : " ") + line;
    }
  }
  EXPECT_EQ(text, help);
  EXPECT_NE(page.find("\n.nf\n" + example + "\n.fi\n"), std::string::npos) << page;
}

std::string filled(const Result<std::string>& script) {
  EXPECT_TRUE(script) << script.error();
  return script.value_or("");
}

// Each completion of a toy grammar, from a template of only the lines the grammar gives.
std::string bash_completion(const Program& program) {
  return filled(render_bash_completion(program, "@COMMAND_CASES@\n"));
}
std::string zsh_completion(const Program& program) {
  return filled(render_zsh_completion(program, "@COMMANDS@\n@COMMAND_CASES@\n"));
}
std::string fish_completion(const Program& program) {
  return filled(render_fish_completion(program, "@COMPLETIONS@\n"));
}

// The template gets the names that the generated lines use, and no placeholder of its own.
TEST(Completions, TemplatesGetTheNamesTheirLinesUse) {
  const Program program = with_help("x");
  EXPECT_EQ(filled(render_bash_completion(program, "@PROGRAM@ @FUNCTION@ @COMMANDS@")),
            "toy _toy 'go help'");
  EXPECT_EQ(filled(render_zsh_completion(program, "@PROGRAM@ @FUNCTION@")), "toy _toy");
  EXPECT_EQ(filled(render_fish_completion(program, "@PROGRAM@ @USING@ @DIRECTORIES@")),
            "toy __toy_using __toy_directories");
  const Result<std::string> unknown = render_fish_completion(program, "@COMMANDS@");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown placeholder @COMMANDS@");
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
    EXPECT_NE(zsh_completion(program).find(" " + c.zsh + " "), std::string::npos);
    EXPECT_NE(fish_completion(program).find(" " + c.fish + "\n"), std::string::npos);
  }
}

// A directory option completes folders only; a choice option's values do not repeat its help.
TEST(Completions, DirectoriesAndChoices) {
  Arg dir{"dir", "dir", "DIR", ValueType::Path, false, false, std::nullopt, {}, "Where"};
  dir.directory = true;
  Arg mode{"mode",       "mode",       "MODE", ValueType::Choice, false, false,
           std::nullopt, {"a", "b c"}, "How"};
  const Program program{"toy", "0.1", "A toy", {{"go", "Go somewhere", {dir, mode}}}};

  const std::string bash = bash_completion(program);
  EXPECT_NE(bash.find("--dir)\n            compopt -o filenames 2>/dev/null\n"
                      "            mapfile -t COMPREPLY < <(compgen -d -- \"$value\")"),
            std::string::npos)
      << bash;
  EXPECT_NE(zsh_completion(program).find("'--dir=[Where]:DIR:_files -/'"), std::string::npos);
  const std::string fish = fish_completion(program);
  EXPECT_NE(fish.find(" -l dir -x -a '(__toy_directories)' -d Where\n"), std::string::npos) << fish;
  EXPECT_NE(fish.find(" -l mode -x -a 'a\\\\t \\'b c\\'\\\\t' -d How\n"), std::string::npos)
      << fish;
}

}  // namespace
}  // namespace ostrel::argparse
