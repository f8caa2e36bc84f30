// The program's command line: argument vectors against the parsed command or the usage error.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "argparse/parser.hpp"
#include "program/grammar.hpp"

namespace ostrel {
namespace {

using std::filesystem::path;

// Runs argument vectors through the grammar of program::build_grammar and checks the resulting
// command, or the exit status and the texts for standard output and standard error. The local
// parse puts a program path in front, calls argparse::parse and, unless that ends in an Exit,
// turns the Matches into a CliCommand with program::to_cli_command. Parsed carries either result,
// and a status of -1 means that there was no Exit. Usage errors come from one table run by a
// parameterised test; the Convert tests skip parsing and hand to_cli_command Matches built by
// hand.
struct Parsed {
  int status = -1;  // -1: parsed into a command
  std::string out, err;
  std::optional<CliCommand> command;
};

// The name in front is a full path, while the usage lines expected below show only its last part,
// ostrel-molecule.
Parsed parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/ostrel-molecule");
  // The same grammar must serve both calls, because Matches holds values by their position among
  // the command's arguments, without names.
  const argparse::Program grammar = program::build_grammar();
  const argparse::Outcome outcome = argparse::parse(grammar, args, argparse::Styles{});
  if (const auto* exit = std::get_if<argparse::Exit>(&outcome)) {
    return {exit->status, exit->out, exit->err, std::nullopt};
  }
  auto command = program::to_cli_command(grammar, std::get<argparse::Matches>(outcome));
  // The text after << is evaluated only when the check fails, so error() is not asked of a result
  // that holds a value.
  EXPECT_TRUE(command.has_value()) << command.error();
  // A failed conversion comes back with status -1 and no command, so callers assert on command
  // before they read it.
  return {-1, "", "", command ? std::optional<CliCommand>(*command) : std::nullopt};
}

struct UsageErrorCase {
  std::vector<std::string> args;
  std::string message;  // the "error: ..." text up to the blank line
};

class UsageErrors : public testing::TestWithParam<UsageErrorCase> {};

TEST_P(UsageErrors, ExitTwoWithMessageUsageAndHelpPointer) {
  const Parsed p = parse(GetParam().args);
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.out, "");
  // The usage must follow the message directly, so a row has to include any tip that is printed. A
  // row without one, such as the one for ls, thereby also checks that no tip is given.
  EXPECT_TRUE(p.err.starts_with("error: " + GetParam().message + "\n\nUsage: ostrel-molecule"))
      << p.err;
  EXPECT_TRUE(p.err.ends_with("\n\nFor more information, try '--help'.\n")) << p.err;
}

// GoogleTest finds this function through the parameter's namespace when it prints a case; without
// it the struct would be shown as raw bytes.
void PrintTo(const UsageErrorCase& c, std::ostream* os) {
  *os << testing::PrintToString(c.args.size()) << " args";
}

// The rows also fix what counts as a value. A word that starts with a dash is not taken as one, so
// --name followed by --owner lacks its value. An empty value is refused for a path, as with --glb=
// and --bin-dir, while the parse tests below accept one for a text. Bytes that are not UTF-8 are
// refused for the text --name but accepted for a path. Missing arguments are listed together, in
// the order of the command's table.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageErrors,
    testing::Values(
        UsageErrorCase{{"bogus"}, "unrecognized subcommand 'bogus'"},
        UsageErrorCase{{"--bogus"}, "unexpected argument '--bogus' found"},
        UsageErrorCase{{"create", "--name", "n", "--owner", "o", "--bogus"},
                       "unexpected argument '--bogus' found"},
        UsageErrorCase{{"create", "--name", "n", "--owner", "o", "surplus"},
                       "unexpected argument 'surplus' found"},
        UsageErrorCase{{"create"},
                       "the following required arguments were not provided:\n  --name <NAME>\n"
                       "  --owner <OWNER>"},
        UsageErrorCase{{"create", "--name", "n"},
                       "the following required arguments were not provided:\n  --owner <OWNER>"},
        UsageErrorCase{{"optimize-fusion", "--owner", "o", "--name", "n", "--version", "v1",
                        "--usdz", "m.usdz"},
                       "the following required arguments were not provided:\n"
                       "  --silk-top <silk-top>"},
        UsageErrorCase{{"import", "--name", "x"},
                       "the following required arguments were not provided:\n"
                       "  <SLUG>\n  --owner <OWNER>"},
        UsageErrorCase{{"create", "--name", "n", "--owner", "o", "--source", "KiCad"},
                       "invalid value 'KiCad' for '--source <SOURCE>'\n"
                       "  [possible values: kicad, fusion, easyeda]"},
        UsageErrorCase{{"create", "--name", "a", "--name", "b", "--owner", "o"},
                       "the argument '--name <NAME>' cannot be used multiple times"},
        UsageErrorCase{{"create", "--name", "n", "--owner", "o", "--no-optimize", "--no-optimize"},
                       "the argument '--no-optimize' cannot be used multiple times"},
        UsageErrorCase{{"create", "--name", "n", "--owner", "o", "--no-optimize=yes"},
                       "unexpected value 'yes' for '--no-optimize' found; no more were expected"},
        UsageErrorCase{{"create", "--owner", "o", "--name"},
                       "a value is required for '--name <NAME>' but none was supplied"},
        UsageErrorCase{{"create", "--name", "--owner", "o"},
                       "a value is required for '--name <NAME>' but none was supplied"},
        UsageErrorCase{{"create", "--name", "n", "--owner", "o", "--glb="},
                       "a value is required for '--glb <GLB>' but none was supplied"},
        UsageErrorCase{{"install", "--bin-dir", ""},
                       "a value is required for '--bin-dir <BIN_DIR>' but none was supplied"},
        UsageErrorCase{{"create", "--name", "bad\xff", "--owner", "o"},
                       "invalid UTF-8 was detected in the value of '--name <NAME>'"},
        UsageErrorCase{{"import", "a", "b", "--owner", "o"}, "unexpected argument 'b' found"},
        UsageErrorCase{{"import", "--owner", "x", "-7"},
                       "unexpected argument '-7' found\n\n  tip: to pass '-7' as a value, use "
                       "'-- -7'"},
        UsageErrorCase{{"list", "--owner", "x"}, "unexpected argument '--owner' found"},
        UsageErrorCase{{"health", "extra"}, "unexpected argument 'extra' found"},
        UsageErrorCase{{"optimize", "--version"},
                       "a value is required for '--version <VERSION>' but none was supplied"},
        UsageErrorCase{{"help", "bogus"}, "unrecognized subcommand 'bogus'"},
        UsageErrorCase{{"create", "-x"}, "unexpected argument '-x' found"},
        // A slip of the fingers: the nearest subcommand or option as a tip.
        UsageErrorCase{
            {"lst"}, "unrecognized subcommand 'lst'\n\n  tip: a similar subcommand exists: 'list'"},
        UsageErrorCase{{"optimise"},
                       "unrecognized subcommand 'optimise'\n\n"
                       "  tip: a similar subcommand exists: 'optimize'"},
        UsageErrorCase{{"help", "instal"},
                       "unrecognized subcommand 'instal'\n\n"
                       "  tip: a similar subcommand exists: 'install'"},
        UsageErrorCase{{"delete", "--nmae", "x"},
                       "unexpected argument '--nmae' found\n\n"
                       "  tip: a similar argument exists: '--name'"},
        UsageErrorCase{{"create", "--name", "n", "--owner", "o", "--silk-tpo=t.png"},
                       "unexpected argument '--silk-tpo' found\n\n"
                       "  tip: a similar argument exists: '--silk-top'"},
        UsageErrorCase{{"--verison"},
                       "unexpected argument '--verison' found\n\n"
                       "  tip: a similar argument exists: '--version'"},
        // Too far from every name for a tip.
        UsageErrorCase{{"ls"}, "unrecognized subcommand 'ls'"},
        UsageErrorCase{{"delete", "--own", "x"}, "unexpected argument '--own' found"}));

TEST(Help, RequestsGoToStandardOutputWithStatusZero) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-h"}, {"--help"}, {"help"}}) {
    const Parsed p = parse(args);
    EXPECT_EQ(p.status, 0);
    EXPECT_TRUE(
        p.out.starts_with("Ostrel Molecule CLI — import design files into the molecule "
                          "system\n\nUsage: ostrel-molecule <COMMAND>\n"))
        << p.out;
    EXPECT_EQ(p.err, "");
  }
  for (const std::vector<std::string>& args : {std::vector<std::string>{"help", "create"},
                                               {"create", "--help"},
                                               {"create", "-h"},
                                               {"create", "--bogus-later", "--help"}}) {
    const Parsed p = parse(args);
    // The size picks out the one row with a wrong option: arguments are read from left to right,
    // and --bogus-later ends the parse before --help is seen. A new help request of three words
    // would wrongly land in this branch.
    if (args.size() == 3) {
      EXPECT_EQ(p.status, 2) << "an error before --help wins";
      continue;
    }
    // The required --name and --owner are missing here, yet help is given: it is answered before
    // the check for missing arguments.
    EXPECT_EQ(p.status, 0);
    EXPECT_TRUE(
        p.out.starts_with("Create a molecule by uploading design files\n\nUsage: "
                          "ostrel-molecule create [OPTIONS] --name <NAME> --owner <OWNER>\n"))
        << p.out;
  }
}

TEST(Help, ListsTheSubcommandsInTheirOrder) {
  const std::string help = parse({"--help"}).out;
  // "Commands:\n" is ten characters long, so begin is the start of the first row; the section ends
  // at the next blank line.
  const std::size_t begin = help.find("Commands:\n") + 10;
  std::istringstream section(help.substr(begin, help.find("\n\n", begin) - begin));
  std::vector<std::string> listed;
  for (std::string line; std::getline(section, line);) {
    // A row has two spaces before its name, so a third space marks wrapped help that belongs to
    // the row above. The name runs from index 2 to the next space.
    if (line[2] != ' ') listed.push_back(line.substr(2, line.find(' ', 2) - 2));  // not wrapped
  }
  // The closing help is the parser's own subcommand and no command of the grammar, which is why it
  // has no alternative in CliCommand.
  EXPECT_EQ(listed, (std::vector<std::string>{"create", "optimize", "optimize-fusion", "import",
                                              "list", "delete", "health", "install", "help"}));
}

// A bare call counts as a usage error by its status and stream, but it is answered with the whole
// help instead of an error message.
TEST(Help, NoArgumentsShowTopHelpOnStandardErrorWithStatusTwo) {
  const Parsed p = parse({});
  EXPECT_EQ(p.status, 2);
  EXPECT_EQ(p.out, "");
  EXPECT_NE(p.err.find("Commands:\n  create "), std::string::npos) << p.err;
}

TEST(Help, ListsArgumentsInTableOrderWithPlaceholdersValuesAndDefaults) {
  // Wrapped help continues on indented lines; read it as one line per argument.
  std::string create = parse({"help", "create"}).out;
  // Twenty spaces is more than the indentation of any row's own name, so only wrapped help
  // matches.
  const std::string continuation = "\n" + std::string(20, ' ');
  for (std::size_t at; (at = create.find(continuation)) != std::string::npos;) {
    // Replaces the newline and the whole indentation after it with one space. The search at at + 1
    // skips the newline and stops at the next word, and each pass removes one break, so the loop
    // ends.
    create.replace(at, create.find_first_not_of(' ', at + 1) - at, " ");
  }
  const std::vector<std::string> in_order = {"--name <NAME>",
                                             "--owner <OWNER>",
                                             "--description <DESCRIPTION>",
                                             "--source <SOURCE>",
                                             "--glb <GLB>",
                                             "--pcb <PCB>",
                                             "--sch <SCH>",
                                             "--pro <PRO>",
                                             "--usdz <USDZ>",
                                             "--f3d <F3D>",
                                             "--brd <BRD>",
                                             "--sch-eagle <sch-eagle>",
                                             "--silk-top <silk-top>",
                                             "--silk-bottom <silk-bottom>",
                                             "--obj <OBJ>",
                                             "--step <STEP>",
                                             "--extra <EXTRAS>",
                                             "--no-optimize"};
  std::size_t at = 0;
  // Each search starts where the previous name was found, so a name listed too early is missed.
  // The placeholder is part of the text because --sch alone would also match --sch-eagle.
  for (const std::string& name : in_order) {
    const std::size_t found = create.find(name, at);
    ASSERT_NE(found, std::string::npos) << name;
    at = found;
  }
  EXPECT_NE(create.find("[possible values: kicad, fusion, easyeda]"), std::string::npos);
  EXPECT_NE(parse({"install", "--help"}).out.find("[default: /usr/local/bin]"), std::string::npos);
  const std::string import = parse({"import", "--help"}).out;
  EXPECT_NE(import.find("Arguments:\n  <SLUG>  Wiki molecule slug"), std::string::npos) << import;
}

TEST(Help, TopLevelEndsWithWhereTokenAndServicesComeFrom) {
  const std::string help = parse({"--help"}).out;
  // The footer is what follows the blank line that closes the options; the 2 skips both newlines
  // of that blank line.
  const std::string footer = help.substr(help.find("\n\n", help.find("Options:")) + 2);
  const std::vector<std::string> in_order = {
      "ostrel-cli/config.json", "OSTREL_API_TOKEN", "/var/run/ostrel/api-key", "OSTREL_HALVANE_URL",
      "OSTREL_TAMSEL_URL",      "OSTREL_WIKI_URL",  "man ostrel-molecule"};
  // As above, searching on from the last hit checks the order as well as the presence of the
  // words.
  std::size_t at = 0;
  for (const std::string& words : in_order) {
    const std::size_t found = footer.find(words, at);
    ASSERT_NE(found, std::string::npos) << words << " in\n" << footer;
    at = found;
  }
  EXPECT_EQ(parse({}).err, help) << "no arguments: the same help, on standard error";
}

// The words of a command line as a shell splits them, for lines that quote with "" only.
std::vector<std::string> shell_words(std::string_view line) {
  std::vector<std::string> words;
  std::string word;
  // in_word records that a word has begun even if it has no characters yet. So "" gives an empty
  // word, while several spaces in a row give none: a "b c" "" splits into a, b c and an empty
  // word.
  bool quoted = false, in_word = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  // The last word has no space after it to end it, so it is added here.
  if (in_word) words.push_back(word);
  return words;
}

TEST(Help, EachExampleIsACommandLineOfItsOwnCommand) {
  const argparse::Program grammar = program::build_grammar();
  int examples = 0;
  for (const argparse::Command& command : grammar.commands) {
    std::string help = parse({"help", command.name}).out;
    for (std::size_t at; (at = help.find(" \\\n      ")) != std::string::npos;) {
      // The nine characters are a space, a backslash, a newline and six spaces. Once they are
      // replaced, the help holds the example just as the grammar gives it.
      help.replace(at, 9, " ");  // a long example goes on on the next line
    }
    for (const std::string& example : command.examples) {
      ++examples;
      // The example must be the very end of the help, so a command with two different examples
      // would fail here.
      EXPECT_TRUE(help.ends_with("\n\nExample:\n  " + example + "\n")) << help;
      // The program's own part, before any pipe.
      std::vector<std::string> words = shell_words(example.substr(0, example.find(" | ")));
      ASSERT_EQ(words.at(0), "ostrel-molecule");
      // The local parse puts its own program path in front, so the name must go first.
      words.erase(words.begin());
      const Parsed p = parse(words);
      // Asserted because the next line dereferences the command, which is absent after a usage
      // error.
      ASSERT_TRUE(p.command) << example << "\n" << p.err;
      EXPECT_STREQ(command_name(*p.command), command.name.c_str());
    }
  }
  // Without this the test would pass with nothing checked if no command had an example.
  EXPECT_GT(examples, 0);
}

TEST(Version, OnlyDirectlyAfterTheProgramName) {
  for (const char* flag : {"-V", "--version"}) {
    const Parsed p = parse({flag});
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "ostrel-molecule 1.1.5\n");
  }
  // After a subcommand that declares its own --version, the same word is an ordinary option that
  // takes a value and does not ask for the program's version.
  const Parsed p =
      parse({"optimize", "--owner", "o", "--name", "n", "--version", "v1", "--glb", "g"});
  ASSERT_TRUE(p.command);
  EXPECT_EQ(std::get<cmd::Optimize>(*p.command).version, "v1");
}

TEST(Parse, CreateCarriesEveryMemberInOrder) {
  // The line mixes --owner=lab with --name Board and sets the two --extra options apart, so both
  // spellings and the gathering of repeated values are covered in one parse.
  const Parsed p =
      parse({"create", "--owner=lab", "--name", "Board", "--description=", "--source", "kicad",
             "--glb", "m.glb", "--extra", "a", "--pcb", "b.kicad_pcb", "--extra=b", "--sch-eagle",
             "e.sch", "--silk-top", "t.png", "--no-optimize"});
  ASSERT_TRUE(p.command);
  const cmd::Create& a = std::get<cmd::Create>(*p.command);
  EXPECT_EQ(a.name, "Board");
  EXPECT_EQ(a.owner, "lab");
  // A description typed as empty is present and empty, unlike one that was not given, which the
  // next test finds absent.
  EXPECT_EQ(a.description, std::optional<std::string>(""));
  EXPECT_EQ(a.source, SourceType::Kicad);
  EXPECT_EQ(a.glb, path("m.glb"));
  EXPECT_EQ(a.pcb, path("b.kicad_pcb"));
  EXPECT_EQ(a.sch_eagle, path("e.sch"));
  EXPECT_EQ(a.silk_top, path("t.png"));
  // --sch-eagle was given, and it must fill its own member only, not the one of --sch.
  EXPECT_FALSE(a.sch);
  EXPECT_FALSE(a.step);
  // Repeated values keep the order in which they were typed.
  EXPECT_EQ(a.extras, (std::vector<path>{"a", "b"}));
  EXPECT_TRUE(a.no_optimize);
}

TEST(Parse, OptionalMembersStayAbsentAndDefaultsApply) {
  const Parsed create = parse({"create", "--name", "n", "--owner", "o"});
  ASSERT_TRUE(create.command);
  const cmd::Create& a = std::get<cmd::Create>(*create.command);
  EXPECT_FALSE(a.description);
  EXPECT_FALSE(a.source);
  EXPECT_TRUE(a.extras.empty());
  EXPECT_FALSE(a.no_optimize);

  const Parsed install = parse({"install"});
  ASSERT_TRUE(install.command);
  // Nothing was typed for --bin-dir, so the value is the default from the grammar.
  EXPECT_EQ(std::get<cmd::Install>(*install.command).bin_dir, path("/usr/local/bin"));

  const Parsed fusion = parse({"optimize-fusion", "--owner", "o", "--name", "n", "--version", "v",
                               "--silk-top", "", "--brd", "b.brd"});
  ASSERT_TRUE(fusion.command);
  const auto& f = std::get<cmd::OptimizeFusion>(*fusion.command);
  // A required text counts as given even when it is empty; only leaving out --silk-top altogether
  // is an error. Here it is a text, so the rule against empty paths does not apply.
  EXPECT_EQ(f.silk_top, "");
  EXPECT_EQ(f.brd, std::optional<std::string>("b.brd"));
  EXPECT_FALSE(f.usdz);
}

TEST(Parse, SlugMayComeAnywhereAndDoubleDashEndsOptions) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", "relay-12", "--owner", "lab"},
        {"import", "--owner", "lab", "relay-12"},
        {"import", "--owner=lab", "--", "relay-12"}}) {
    const Parsed p = parse(args);
    ASSERT_TRUE(p.command);
    EXPECT_EQ(std::get<cmd::Import>(*p.command).slug, "relay-12");
    EXPECT_EQ(std::get<cmd::Import>(*p.command).owner, "lab");
  }
  // After a double dash everything is a value. Without it, -7 is refused as an unknown option,
  // with the tip that the error table expects.
  const Parsed dash = parse({"import", "--owner", "x", "--", "-7"});
  ASSERT_TRUE(dash.command);
  EXPECT_EQ(std::get<cmd::Import>(*dash.command).slug, "-7");
  // A lone dash is an ordinary value, both after an option and in a position, although it starts
  // with a dash.
  const Parsed lone = parse({"import", "--owner", "-", "-"});
  ASSERT_TRUE(lone.command);
  EXPECT_EQ(std::get<cmd::Import>(*lone.command).owner, "-");
}

TEST(Parse, PathValuesNeedNotBeUtf8) {
  // The byte FF cannot occur in UTF-8. File names on Linux may hold it, so a path is passed on
  // byte for byte.
  const Parsed p = parse({"create", "--name", "n", "--owner", "o", "--glb", "m\xff.glb"});
  ASSERT_TRUE(p.command);
  EXPECT_EQ(std::get<cmd::Create>(*p.command).glb, path("m\xff.glb"));
}

TEST(Parse, UsageLinesNameTheProgramByItsFileName) {
  // argparse::parse is called directly because the local parse would put its own program path in
  // front.
  std::vector<std::string> args = {"/opt/tools/om", "bogus"};
  const auto outcome = argparse::parse(program::build_grammar(), args, argparse::Styles{});
  EXPECT_NE(std::get<argparse::Exit>(outcome).err.find("Usage: om <COMMAND>"), std::string::npos);
  args = {"/opt/tools/om", "--version"};
  const auto version = argparse::parse(program::build_grammar(), args, argparse::Styles{});
  // Usage follows the name the program was called by, but the version line keeps the name from the
  // grammar.
  EXPECT_EQ(std::get<argparse::Exit>(version).out, "ostrel-molecule 1.1.5\n");
}

// Every argument each command declares, given a value its type accepts: the conversion must take
// each of them and yield the command of that name.
TEST(Convert, EveryArgumentOfEveryCommandIsRead) {
  const argparse::Program grammar = program::build_grammar();
  // A command added to the grammar without an alternative in CliCommand, or the other way round,
  // changes only one of the two numbers.
  ASSERT_EQ(grammar.commands.size(), std::variant_size_v<CliCommand>);
  for (const argparse::Command& command : grammar.commands) {
    argparse::Matches all{command.name, {}};
    for (const argparse::Arg& arg : command.args) {
      const bool choice = arg.type == argparse::ValueType::Choice;
      const bool flag = arg.type == argparse::ValueType::Flag;
      // Values are added in the order of the arguments, since the conversion finds them by
      // position. A choice gets its first allowed word and a flag the empty string that parsing
      // records; "v" serves for text and paths alike.
      all.values.push_back({choice ? arg.choices.at(0) : flag ? "" : "v"});
    }
    const Result<CliCommand> converted = program::to_cli_command(grammar, all);
    ASSERT_TRUE(converted) << command.name << ": " << converted.error();
    EXPECT_STREQ(command_name(*converted), command.name.c_str());
  }
}

TEST(Convert, GuardsAgainstResultsThatDoNotFitTheGrammar) {
  const argparse::Program grammar = program::build_grammar();
  // A default Matches names no command, which has an error of its own, apart from that of an
  // unknown name.
  argparse::Matches none;
  EXPECT_EQ(program::to_cli_command(grammar, none).error(),
            "a subcommand is required but one was not provided");
  argparse::Matches unknown{"frobnicate", {}};
  EXPECT_EQ(program::to_cli_command(grammar, unknown).error(),
            "the subcommand 'frobnicate' wasn't recognized");
  // The empty first list stands for an --owner that was not given.
  argparse::Matches no_owner{"delete", {{}, {"x"}}};  // --owner, --name
  EXPECT_EQ(program::to_cli_command(grammar, no_owner).error(),
            "the following required argument was not provided: owner");
  // No lists at all count as absent arguments and are not read past their end. The default of
  // --bin-dir does not help here, because it is filled in by parsing and not by the conversion.
  // The error uses the argument's id, bin_dir, instead of its option name.
  argparse::Matches no_bin_dir{"install", {}};
  EXPECT_EQ(program::to_cli_command(grammar, no_bin_dir).error(),
            "the following required argument was not provided: bin_dir");
}

}  // namespace
}  // namespace ostrel
