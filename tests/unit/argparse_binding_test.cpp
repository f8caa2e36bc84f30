// Argument rows bound to the members of an options struct: the grammar they make and the
// reading of parse results into the struct, on a toy command.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "argparse/binding.hpp"
#include "argparse/parser.hpp"

namespace ostrel::argparse {
namespace {

using std::filesystem::path;

enum class Speed { Slow, Fast };

// Knows two of the three words the grammar accepts, so that a refused word can be tested.
std::optional<Speed> parse_speed(std::string_view word) {
  if (word == "slow") return Speed::Slow;
  if (word == "fast") return Speed::Fast;
  return std::nullopt;
}

Arg arg(std::string id, std::string long_name, ValueType type, bool required = false) {
  Arg a;
  a.id = std::move(id);
  a.long_name = std::move(long_name);
  a.placeholder = "X";
  a.type = type;
  a.required = required;
  return a;
}

struct Options {
  std::string who;
  std::optional<std::string> note;
  path dir;
  std::optional<path> input;
  std::vector<path> extras;
  bool dry = false;
  std::optional<Speed> speed;

  static BoundCommand<Options> declaration() {
    Arg dir_arg = arg("dir", "dir", ValueType::Path);
    dir_arg.default_value = "/srv";
    Arg extras_arg = arg("extras", "extra", ValueType::Path);
    extras_arg.repeatable = true;
    Arg speed_arg = arg("speed", "speed", ValueType::Choice);
    speed_arg.choices = {"slow", "fast", "warp"};
    return {"Go somewhere",
            {
                argparse::bind(arg("who", "", ValueType::Text, true), &Options::who),
                argparse::bind(arg("note", "note", ValueType::Text), &Options::note),
                argparse::bind(dir_arg, &Options::dir),
                argparse::bind(arg("input", "input", ValueType::Path), &Options::input),
                argparse::bind(extras_arg, &Options::extras),
                argparse::bind(arg("dry", "dry-run", ValueType::Flag), &Options::dry),
                bind_choice(speed_arg, &Options::speed, parse_speed),
            },
            {"toy go me"}};
  }
};

Program toy() { return {"toy", "0.1", "A toy", {Options::declaration().command("go")}}; }

Result<Options> read(const Program& program, const Matches& matches) {
  return Options::declaration().read(Values(program.commands.at(0), matches));
}

TEST(Binding, OneListOfRowsIsTheCommandsGrammar) {
  const Command go = toy().commands.at(0);
  EXPECT_EQ(go.name, "go");
  EXPECT_EQ(go.about, "Go somewhere");
  EXPECT_EQ(go.examples, std::vector<std::string>{"toy go me"});
  std::vector<std::string> ids;
  for (const Arg& a : go.args) ids.push_back(a.id);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"who", "note", "dir", "input", "extras", "dry", "speed"}));
  EXPECT_EQ(go.args.at(2).default_value, std::optional<std::string>("/srv"));
  EXPECT_TRUE(go.args.at(4).repeatable);
  EXPECT_EQ(go.args.at(6).choices.size(), 3u);
}

TEST(Binding, ReadingFillsEachMemberByItsType) {
  const struct {
    std::vector<std::string> args;
    Options expected;
  } cases[] = {
      {{"go", "me"}, {"me", std::nullopt, "/srv", std::nullopt, {}, false, std::nullopt}},
      {{"go", "--note=", "me", "--dir", "/d", "--input", "in\xff", "--extra", "b", "--extra", "a",
        "--dry-run", "--speed", "fast"},
       {"me", "", "/d", path("in\xff"), {"b", "a"}, true, Speed::Fast}},
  };
  const Program program = toy();
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "toy");
    const Outcome outcome = parse(program, args, Styles{});
    ASSERT_TRUE(std::holds_alternative<Matches>(outcome)) << c.args.size();
    const Result<Options> read_options = read(program, std::get<Matches>(outcome));
    ASSERT_TRUE(read_options) << read_options.error();
    const Options& o = *read_options;
    const Options& e = c.expected;
    EXPECT_EQ(o.who, e.who);
    EXPECT_EQ(o.note, e.note);
    EXPECT_EQ(o.dir, e.dir);
    EXPECT_EQ(o.input, e.input);
    EXPECT_EQ(o.extras, e.extras);
    EXPECT_EQ(o.dry, e.dry);
    EXPECT_EQ(o.speed, e.speed);
  }
}

// Results the parser would not hand over, read directly: the first failure in row order wins.
TEST(Binding, ReadingFailsWithTheFirstFailure) {
  const struct {
    Matches matches;
    std::string error;
  } cases[] = {
      {{"go", {{"dir", {"/d"}}}}, "the following required argument was not provided: who"},
      {{"go", {{"who", {"me"}}}}, "the following required argument was not provided: dir"},
      {{"go", {{"who", {"me"}}, {"dir", {"/d"}}, {"speed", {"warp"}}}},
       "invalid value 'warp' for 'speed'"},
      {{"go", {{"speed", {"warp"}}}}, "the following required argument was not provided: who"},
  };
  const Program program = toy();
  for (const auto& c : cases) {
    const Result<Options> o = read(program, c.matches);
    ASSERT_FALSE(o) << c.error;
    EXPECT_EQ(o.error(), c.error);
  }
}

TEST(Binding, RowsThatDisagreeWithTheGrammarAreDefects) {
  // A declared argument that no row reads.
  Program program = toy();
  program.commands.at(0).args.push_back(arg("spare", "spare", ValueType::Flag));
  EXPECT_EQ(read(program, {"go", {{"who", {"me"}}, {"dir", {"/d"}}}}).error(),
            "Mismatch between definition and access of `spare`. Declared but never read.");

  // A row that reads its value as another type than the grammar declares.
  struct Mistyped {
    std::string where;
  };
  const BoundCommand<Mistyped> mistyped{
      "Mistyped", {argparse::bind(arg("where", "where", ValueType::Path), &Mistyped::where)}};
  const Command command = mistyped.command("m");
  const Matches matches{"m", {{"where", {"/w"}}}};
  EXPECT_EQ(mistyped.read(Values(command, matches)).error(),
            "Mismatch between definition and access of `where`. Declared as path, read as text.");
}

}  // namespace
}  // namespace ostrel::argparse
