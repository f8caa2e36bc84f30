// Compiled by the tests, never run (tests/unit/CMakeLists.txt). Without OSTREL_REFUSED the file
// must compile; with each numbered case the compiler must refuse it, since the row cannot fill
// its member. A refusal therefore comes from the member's type alone.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "argparse/binding.hpp"

namespace {

enum class Speed { Slow, Fast };
enum class Colour { Red, Green };

std::optional<Speed> parse_speed(std::string_view) { return std::nullopt; }

constexpr std::string_view kWords[] = {"slow", "fast"};

struct Options {
  std::string name;
  std::optional<std::string> note;
  std::filesystem::path dir;
  std::optional<std::filesystem::path> input;
  std::vector<std::filesystem::path> extras;
  bool dry = false;
  std::optional<Speed> speed;
  std::optional<Colour> colour;
  Speed plain_speed = Speed::Slow;
  int count = 0;
  std::vector<std::string> words;
};

}  // namespace

ostrel::argparse::BoundCommand<Options> declaration() {
  using ostrel::argparse::choice;
  using ostrel::argparse::option;
  using ostrel::argparse::positional;
#if !defined(OSTREL_REFUSED)
  return {"Every kind of row",
          {
              positional(&Options::name, "NAME"),
              option(&Options::note, "note", "NOTE"),
              option(&Options::dir, "dir", "DIR").defaulting_to("/srv").naming_a_folder(),
              option(&Options::input, "input", "INPUT"),
              option(&Options::extras, "extra", "EXTRA"),
              option(&Options::dry, "dry-run", ""),
              choice(&Options::speed, "speed", "SPEED", kWords, parse_speed),
          }};
#elif OSTREL_REFUSED == 1  // a member of a type no row fills
  return {"", {option(&Options::count, "count", "COUNT")}};
#elif OSTREL_REFUSED == 2  // a list of texts: only paths repeat
  return {"", {option(&Options::words, "word", "WORD")}};
#elif OSTREL_REFUSED == 3  // a choice converted to another type than its member's
  return {"", {choice(&Options::colour, "colour", "COLOUR", kWords, parse_speed)}};
#elif OSTREL_REFUSED == 4  // a choice into a member that cannot be absent
  return {"", {choice(&Options::plain_speed, "speed", "SPEED", kWords, parse_speed)}};
#elif OSTREL_REFUSED == 5  // a flag in a position
  return {"", {positional(&Options::dry, "DRY")}};
#elif OSTREL_REFUSED == 6  // an optional argument in a position
  return {"", {positional(&Options::note, "NOTE")}};
#elif OSTREL_REFUSED == 7  // a default for a member that is absent when not given
  return {"", {option(&Options::input, "input", "INPUT").defaulting_to("/srv")}};
#elif OSTREL_REFUSED == 8  // a default for a flag
  return {"", {option(&Options::dry, "dry-run", "").defaulting_to("yes")}};
#elif OSTREL_REFUSED == 9  // a folder that is text
  return {"", {option(&Options::name, "name", "NAME").naming_a_folder()}};
#endif
}
