// The generic engine on a toy grammar: typed reading, colours and help layout.
#include <gtest/gtest.h>

#include "argparse/parser.hpp"
#include "argparse/values.hpp"

namespace ostrel::argparse {
namespace {

Program toy() {
  Arg level{"level", "level",      "LEVEL",         ValueType::Choice, false,
            false,   std::nullopt, {"low", "high"}, "How much"};
  Arg file{"file", "file", "FILE", ValueType::Path, false, true, std::nullopt, {}, "Input"};
  Arg dry{"dry", "dry-run", "", ValueType::Flag, false, false, std::nullopt, {}, "Do nothing"};
  return {"toy", "0.1", "A toy", {{"go", "Go somewhere", {level, file, dry}}}};
}

Matches parse_ok(std::vector<std::string> args) {
  args.insert(args.begin(), "toy");
  const Program program = toy();
  Outcome outcome = parse(program, args, Styles{});
  EXPECT_TRUE(std::holds_alternative<Matches>(outcome));
  return std::get<Matches>(outcome);
}

TEST(Values, ReadEachIdWithItsDeclaredType) {
  const Program program = toy();
  const Matches m = parse_ok({"go", "--level", "low", "--file", "a", "--file", "b", "--dry-run"});
  const Values v(program.commands[0], m);
  EXPECT_EQ(v.text("level").value(), std::optional<std::string>("low"));
  EXPECT_EQ(v.paths("file").value(), (std::vector<std::filesystem::path>{"a", "b"}));
  EXPECT_TRUE(v.flag("dry").value());
}

TEST(Values, ReadingWithAnotherTypeIsADefectReportedByName) {
  const Program program = toy();
  const Matches m = parse_ok({"go"});
  const Values v(program.commands[0], m);
  EXPECT_EQ(v.flag("level").error(),
            "Mismatch between definition and access of `level`. Declared as choice, read as flag.");
  EXPECT_EQ(v.text("nope").error(),
            "Mismatch between definition and access of `nope`. Unknown argument id.");
  EXPECT_FALSE(v.flag("dry").value());
  EXPECT_EQ(v.path("file").value(), std::nullopt);
}

TEST(Render, ColoursOnlyWhenAllowed) {
  const Program program = toy();
  std::vector<std::string> args = {"toy", "go", "--level", "mid"};
  const Exit plain = std::get<Exit>(parse(program, args, Styles{}));
  EXPECT_EQ(plain.err.find('\x1b'), std::string::npos);
  const Exit coloured = std::get<Exit>(parse(program, args, Styles{false, true}));
  EXPECT_TRUE(coloured.err.starts_with("\x1b[1;31merror:\x1b[0m invalid value 'mid'"))
      << coloured.err;
  args = {"toy", "go", "--help"};
  EXPECT_EQ(std::get<Exit>(parse(program, args, Styles{false, true})).out.find('\x1b'),
            std::string::npos);
  EXPECT_NE(std::get<Exit>(parse(program, args, Styles{true, false})).out.find('\x1b'),
            std::string::npos);
}

TEST(Render, LongHelpWrapsUnderItsColumn) {
  Program program = toy();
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
  const std::size_t line_start = out.rfind('\n', first) + 1;
  const std::size_t column = first - line_start;
  EXPECT_NE(out.find("\n" + std::string(column, ' ') + std::string(40, 'c')), std::string::npos)
      << out;
}

}  // namespace
}  // namespace ostrel::argparse
