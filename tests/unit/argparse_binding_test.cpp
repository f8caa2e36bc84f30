// Argument rows made from the members of an options struct: the grammar they make and the
// reading of parse results into the struct, on a toy command.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <iterator>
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

struct Options {
  std::string who;
  std::optional<std::string> note;
  path dir;
  std::optional<path> input;
  std::vector<path> extras;
  bool dry = false;
  std::optional<Speed> speed;

  static BoundCommand<Options> declaration() {
    static constexpr std::string_view kSpeeds[] = {"slow", "fast", "warp"};
    return {"Go somewhere",
            {
                positional(&Options::who, "WHO"),
                option(&Options::note, "note", "X"),
                option(&Options::dir, "dir", "X").defaulting_to("/srv").naming_a_folder(),
                option(&Options::input, "input", "X"),
                option(&Options::extras, "extras", "X"),
                option(&Options::dry, "dry", ""),
                choice(&Options::speed, "speed", "X", kSpeeds, parse_speed),
            },
            {"toy go me"}};
  }
};

Program toy() { return {"toy", "0.1", "A toy", {Options::declaration().command("go")}}; }

Result<Options> read(const Matches& matches) { return Options::declaration().read(matches); }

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

// The member's type picks the row's kind: text, path or flag, required or not, repeatable or not.
TEST(Binding, EachRowsKindIsItsMembers) {
  const Command go = toy().commands.at(0);
  const struct {
    ValueType type;
    bool required;
    bool repeatable;
  } expected[] = {
      {ValueType::Text, true, false},     // std::string, positional
      {ValueType::Text, false, false},    // std::optional<std::string>
      {ValueType::Path, false, false},    // path, never absent with its default
      {ValueType::Path, false, false},    // std::optional<path>
      {ValueType::Path, false, true},     // std::vector<path>
      {ValueType::Flag, false, false},    // bool
      {ValueType::Choice, false, false},  // std::optional<Speed>
  };
  ASSERT_EQ(go.args.size(), std::size(expected));
  for (std::size_t i = 0; i < go.args.size(); ++i) {
    EXPECT_EQ(go.args[i].type, expected[i].type) << go.args[i].id;
    EXPECT_EQ(go.args[i].required, expected[i].required) << go.args[i].id;
    EXPECT_EQ(go.args[i].repeatable, expected[i].repeatable) << go.args[i].id;
  }
  EXPECT_TRUE(go.args.at(0).positional());
  EXPECT_TRUE(go.args.at(2).directory);
}

TEST(Binding, ReadingFillsEachMemberByItsType) {
  const struct {
    std::vector<std::string> args;
    Options expected;
  } cases[] = {
      {{"go", "me"}, {"me", std::nullopt, "/srv", std::nullopt, {}, false, std::nullopt}},
      {{"go", "--note=", "me", "--dir", "/d", "--input", "in\xff", "--extras", "b", "--extras", "a",
        "--dry", "--speed", "fast"},
       {"me", "", "/d", path("in\xff"), {"b", "a"}, true, Speed::Fast}},
  };
  const Program program = toy();
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "toy");
    const Outcome outcome = parse(program, args, Styles{});
    ASSERT_TRUE(std::holds_alternative<Matches>(outcome)) << c.args.size();
    const Result<Options> read_options = read(std::get<Matches>(outcome));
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

// Results the parser would not hand over, read directly (values by row: who, note, dir, input,
// extras, dry, speed): the first failure in row order wins.
TEST(Binding, ReadingFailsWithTheFirstFailure) {
  const struct {
    Matches matches;
    std::string error;
  } cases[] = {
      {{"go", {{}, {}, {"/d"}}}, "the following required argument was not provided: who"},
      {{"go", {{"me"}}}, "the following required argument was not provided: dir"},
      {{"go", {{"me"}, {}, {"/d"}, {}, {}, {}, {"warp"}}}, "invalid value 'warp' for 'speed'"},
      {{"go", {{}, {}, {}, {}, {}, {}, {"warp"}}},
       "the following required argument was not provided: who"},
  };
  for (const auto& c : cases) {
    const Result<Options> o = read(c.matches);
    ASSERT_FALSE(o) << c.error;
    EXPECT_EQ(o.error(), c.error);
  }
}

// A row that cannot fill its member does not compile: argument_rows_check.cpp, compiled by the
// tests with each such row (tests/unit/CMakeLists.txt).

}  // namespace
}  // namespace ostrel::argparse
