// The generic engine on a toy grammar: parse results, colours and help layout.
#include <gtest/gtest.h>

#include <algorithm>

#include "argparse/parser.hpp"
#include "argparse/suggest.hpp"

namespace ostrel::argparse {
namespace {

// Runs parse on a small grammar with one command and checks the Matches or the Exit that comes
// back, and tests edit_distance and closest directly. The parse and error tests use toy as it is;
// the tests of wrapping use wordy, which lengthens toy's texts and adds required options. Help is
// also reached through parse, as the out text of an Exit, with colour and width handed over in
// Styles. Expected values are matched by position, so they rest on the order level, file, dry in
// which toy lists its arguments.
Program toy() {
  Arg level{"level", "level",      "LEVEL",         ValueType::Choice, false,
            false,   std::nullopt, {"low", "high"}, "How much"};
  // The second boolean makes --file repeatable, so that two values can gather under one argument;
  // the first, true for the options that wordy adds, makes an argument required.
  Arg file{"file", "file", "FILE", ValueType::Path, false, true, std::nullopt, {}, "Input"};
  Arg dry{"dry", "dry-run", "", ValueType::Flag, false, false, std::nullopt, {}, "Do nothing"};
  return {"toy", "0.1", "A toy", {{"go", "Go somewhere", {level, file, dry}}}};
}

// Puts the program name in front, as parse takes the whole argument vector. EXPECT_TRUE does not
// stop on failure, so for a refused command line std::get throws and ends the calling test.
Matches parse_ok(std::vector<std::string> args) {
  args.insert(args.begin(), "toy");
  const Program program = toy();
  Outcome outcome = parse(program, args, Styles{});
  EXPECT_TRUE(std::holds_alternative<Matches>(outcome));
  return std::get<Matches>(outcome);
}

TEST(Parse, ValuesAreKeptAtTheirArgumentsPosition) {
  const Matches m = parse_ok({"go", "--file", "a", "--dry-run", "--level", "low", "--file", "b"});
  // There is one list for each argument in grammar order, not typed order: low comes first though
  // it was typed after a. A given flag holds one empty string, which sets it apart from the empty
  // list of an absent one.
  EXPECT_EQ(m.values, (std::vector<std::vector<std::string>>{{"low"}, {"a", "b"}, {""}}));
  EXPECT_EQ(parse_ok({"go"}).values, (std::vector<std::vector<std::string>>{{}, {}, {}}));
}

struct DistanceCase {
  const char* a;
  const char* b;
  std::size_t distance;
};

TEST(Suggest, EditDistanceCountsInsertionsDeletionsSubstitutionsAndSwaps) {
  for (const DistanceCase& c : std::vector<DistanceCase>{
           {"", "", 0},
           {"list", "list", 0},
           {"", "abc", 3},
           {"lst", "list", 1},    // insertion
           {"listt", "list", 1},  // deletion
           {"lust", "list", 1},   // substitution
           {"nmae", "name", 1},   // two neighbours swapped
           {"ab", "ba", 1},       // a swap at the very start
           {"ca", "abc", 3},      // no edit twice over one character (not 2)
           {"optimise", "optimize", 1},
           {"kitten", "sitting", 3},
       }) {
    // Both directions are checked because the distance must be symmetric: an insertion one way is
    // a deletion the other way.
    EXPECT_EQ(edit_distance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(edit_distance(c.b, c.a), c.distance) << c.b << " / " << c.a;
  }
}

TEST(Suggest, ClosestWithinAThresholdThatGrowsWithTheLength) {
  const std::vector<std::string> names = {"create", "delete",   "health",
                                          "list",   "optimize", "optimize-fusion"};
  struct Case {
    const char* typed;
    std::optional<std::string> suggestion;
  };
  for (const Case& c : std::vector<Case>{
           {"lst", "list"},       // one edit in three letters
           {"ls", std::nullopt},  // two edits: too many for two letters
           {"lsit", "list"},
           {"dleete", "delete"},    // two edits allowed from six letters
           {"dlte", std::nullopt},  // but not in four
           {"optimize-fuson", "optimize-fusion"},
           {"list", std::nullopt},  // an exact match is no slip
           {"frobnicate", std::nullopt},
           {"delate", "delete"},  // nearer than create
       }) {
    EXPECT_EQ(closest(c.typed, names), c.suggestion) << c.typed;
  }
  // Both names are one substitution away from abc, so only their order can decide.
  const std::vector<std::string> tie = {"abd", "abe"};
  EXPECT_EQ(closest("abc", tie), "abd") << "on a tie the first candidate wins";
}

// Control characters in an argument must reach the message as visible escapes, whether they came
// in an option's value, a surplus argument or a subcommand name.
TEST(Render, WhatWasTypedIsQuotedOnOneLine) {
  const Program program = toy();
  for (const auto& [args, quoted] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"toy", "go", "--level", "x\nerror: forged\x1b[2J"},
            "invalid value 'x\\nerror: forged\\x1b[2J' for '--level"},
           {{"toy", "go", "stray\r\nline"}, "unexpected argument 'stray\\r\\nline' found"},
           {{"toy", "g\no"}, "unrecognized subcommand 'g\\no'"},
       }) {
    const Exit exit = std::get<Exit>(parse(program, args, Styles{}));
    EXPECT_NE(exit.err.find(quoted), std::string::npos) << exit.err;
    // A raw newline would let typed text begin a line that reads like a message of the program
    // itself.
    EXPECT_EQ(exit.err.find("\nerror: forged"), std::string::npos) << exit.err;
  }
}

// The first member of Styles governs out and the second err, each with its own colour switch.
TEST(Render, ColoursOnlyWhenAllowed) {
  const Program program = toy();
  std::vector<std::string> args = {"toy", "go", "--level", "mid"};
  const Exit plain = std::get<Exit>(parse(program, args, Styles{}));
  EXPECT_EQ(plain.err.find('\x1b'), std::string::npos);
  const Exit coloured = std::get<Exit>(parse(program, args, Styles{{}, {.color = true}}));
  EXPECT_TRUE(coloured.err.starts_with("\x1b[1;31merror:\x1b[0m invalid value 'mid'"))
      << coloured.err;
  // Help goes to out, so colour allowed for err alone must leave it plain.
  args = {"toy", "go", "--help"};
  EXPECT_EQ(std::get<Exit>(parse(program, args, Styles{{}, {.color = true}})).out.find('\x1b'),
            std::string::npos);
  EXPECT_NE(std::get<Exit>(parse(program, args, Styles{{.color = true}, {}})).out.find('\x1b'),
            std::string::npos);
}

TEST(Render, LongHelpWrapsUnderItsColumn) {
  Program program = toy();
  // The three words take 30 + 1 + 40 + 1 + 40 = 112 columns, so they cannot share one line of 100,
  // whatever the help column is.
  program.commands[0].args[0].help =
      std::string(30, 'a') + " " + std::string(40, 'b') + " " + std::string(40, 'c');
  std::vector<std::string> args = {"toy", "help", "go"};
  const std::string out = std::get<Exit>(parse(program, args, Styles{})).out;
  for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos;
       start = end + 1) {
    EXPECT_LE(end - start, 100u) << out;
  }
  // The continuation starts under the first help column, not at the margin.
  const std::size_t first = out.find(std::string(30, 'a'));
  // If no newline came before the word, npos + 1 would wrap round to 0, the start of the text.
  const std::size_t line_start = out.rfind('\n', first) + 1;
  const std::size_t column = first - line_start;
  EXPECT_NE(out.find("\n" + std::string(column, ' ') + std::string(40, 'c')), std::string::npos)
      << out;
}

// Splits at newlines and drops them. Empty lines are kept, but text after the last newline is not
// returned: "a\n\nb" gives "a" and "".
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    lines.emplace_back(text.substr(start, end - start));
  }
  return lines;
}

// Columns on a terminal: one per code point.
std::size_t columns(std::string_view line) {
  // A byte of the form 10xxxxxx continues a UTF-8 sequence and is not counted: of the em dash's
  // bytes E2 80 94 only E2 counts.
  return static_cast<std::size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

// Width 0 gives the fixed layout used without a terminal. The width is set for out only, where
// help goes.
std::string help_at(const Program& program, std::size_t width,
                    std::vector<std::string> args = {"toy", "help", "go"}) {
  return std::get<Exit>(parse(program, args, Styles{{.width = width}, {}})).out;
}

// A toy whose about, usage and help are longer than the lines of a narrow terminal.
Program wordy() {
  Program program = toy();
  Command& go = program.commands[0];
  go.about = "Go somewhere far away, " + std::string(40, 'x') + " and back again before dark";
  // The dash and the arrow take three bytes but one column each, so lines of this text must be
  // measured in columns.
  go.args[0].help = "How much of it to do — as little as possible, or as much as the given " +
                    std::string(20, 'y') + " allows → the " + std::string(15, 'z') + " default";
  // These options are required, so the usage line spells them out. With the spaces between them
  // they take 80 columns, too many for one usage line at the narrow widths tested.
  for (const char* name : {"alpha", "bravo", "charlie", "delta", "echo"}) {
    go.args.push_back({name, name, "VALUE", ValueType::Text, true, false, std::nullopt, {}, ""});
  }
  return program;
}

TEST(Render, HelpOnATerminalWrapsAtWordsWithinItsWidth) {
  const Program program = wordy();
  const std::string fixed = help_at(program, 0);
  // Even the narrowest width leaves room for the forty x's, a word that must not be cut.
  for (const std::size_t width : {80u, 60u, 45u}) {
    const std::string out = help_at(program, width);
    for (const std::string& line : lines_of(out)) {
      EXPECT_LE(columns(line), width) << width << ":\n" << out;
    }
    // Only the line breaks differ from the fixed layout: no word is cut or lost.
    std::string joined = out, fixed_joined = fixed;
    for (std::string* text : {&joined, &fixed_joined}) {
      std::replace(text->begin(), text->end(), '\n', ' ');
      // std::unique keeps one space of each run and moves the kept characters forward; erase then
      // drops the leftover tail. Indentation and line breaks thus no longer count in the
      // comparison.
      text->erase(std::unique(text->begin(), text->end(),
                              [](char a, char b) { return a == ' ' && b == ' '; }),
                  text->end());
    }
    EXPECT_EQ(joined, fixed_joined) << width;
  }
}

TEST(Render, ContinuationLinesStartUnderTheirColumn) {
  const std::string out = help_at(wordy(), 60);
  const std::vector<std::string> lines = lines_of(out);
  const auto line_with = [&](std::string_view text) {
    // Gives the first line that contains the text, or lines.end(), which callers rule out before
    // they dereference it.
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.find(text) != l.npos; });
  };
  // The help text continues under its first word.
  const auto first = line_with("How much");
  ASSERT_NE(first, lines.end()) << out;
  const std::size_t help_column = first->find("How much");
  ASSERT_NE(std::next(first), lines.end());
  EXPECT_EQ(std::next(first)->find_first_not_of(' '), help_column) << out;
  // The usage line continues under the program name, an option and its value kept together.
  const auto usage = line_with("Usage:");
  ASSERT_NE(usage, lines.end());
  // "Usage: " is seven characters long, so the program name starts at column 7.
  EXPECT_EQ(std::next(usage)->find_first_not_of(' '), 7u) << out;
  for (const std::string& line : lines) {
    EXPECT_FALSE(line.ends_with("--echo")) << out;
  }
  // The about line wraps at the margin.
  EXPECT_TRUE(lines[0].starts_with("Go somewhere far away,")) << out;
  // The first line has 22 columns, and a space and the x's would make 63, over 60. This one has 40
  // + 15 = 55, and " before" would make 62.
  EXPECT_EQ(lines[1], std::string(40, 'x') + " and back again") << out;
}

TEST(Render, NarrowTerminalPutsHelpBelowTheNames) {
  // "      --level <LEVEL>" leaves fewer than 20 columns beside it on a 40-column terminal.
  const std::string out = help_at(wordy(), 40);
  EXPECT_NE(out.find("      --level <LEVEL>\n          How much of it to do"), std::string::npos)
      << out;
  // This name takes only 12 columns and would leave 28 beside it, yet its help goes below too: the
  // layout does not follow each row's own length.
  EXPECT_NE(out.find("  -h, --help\n          Print help\n"), std::string::npos) << out;
}

TEST(Render, WideTerminalKeepsTheFixedLayout) {
  const Program program = toy();
  for (const std::size_t width : {100u, 250u}) {
    EXPECT_EQ(help_at(program, width), help_at(program, 0)) << width;
    EXPECT_EQ(help_at(program, width, {"toy", "--help"}), help_at(program, 0, {"toy", "--help"}));
  }
  // Without a terminal nothing but the help column wraps, however long the line.
  const std::string fixed = help_at(wordy(), 0);
  EXPECT_TRUE(lines_of(fixed)[0].ends_with("and back again before dark")) << fixed;
  EXPECT_TRUE(lines_of(fixed)[2].ends_with("--echo <VALUE>")) << fixed;
}

TEST(Render, UsageErrorOnATerminalWrapsItsUsageLine) {
  const Program program = wordy();
  const std::vector<std::string> args = {"toy", "go", "--bogus"};
  // A usage error is written to err, so the width belongs in the second member of Styles.
  const std::string wrapped = std::get<Exit>(parse(program, args, Styles{{}, {.width = 50}})).err;
  for (const std::string& line : lines_of(wrapped)) EXPECT_LE(columns(line), 50u) << wrapped;
  const std::string fixed = std::get<Exit>(parse(program, args, Styles{})).err;
  EXPECT_NE(fixed.find("--delta <VALUE> --echo <VALUE>\n"), std::string::npos) << fixed;
}

}  // namespace
}  // namespace ostrel::argparse
