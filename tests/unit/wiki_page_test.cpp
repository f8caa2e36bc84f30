/*
 * Checks three steps that work on data about a wiki page: cutting a trailing number off a slug,
 * collecting file paths from a parsed JSON answer, and telling from the paths whether a footprint
 * or a board is among them. Each step has its own table and is tested apart from the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "wiki/molecule_name.hpp"
#include "wiki/page_files.hpp"

namespace ostrel {
namespace {

// One hyphen and the ASCII digits after it go, and only once: relay-1-2 becomes relay-1. Without a
// hyphen (1234) or without digits (relay-) the slug stays whole, and -7 leaves an empty name.
TEST(DeriveMoleculeName, DropsOneTrailingAsciiNumberSegment) {
  const struct {
    std::string slug;
    std::string name;
  } cases[] = {
      {"relay-board-mini", "relay-board-mini"},
      {"relay-board-12", "relay-board"},
      {"relay-1-2", "relay-1"},
      {"quombles-taprite-solenoid-638-0031-v1", "quombles-taprite-solenoid-638-0031-v1"},
      {"relay-board-007", "relay-board"},
      {"1234", "1234"},
      {"", ""},
      {"relay", "relay"},
      {"relay-", "relay-"},
      {"relay--7", "relay-"},
      {"-7", ""},
      {"--", "--"},
      {"relay-12a", "relay-12a"},
      {"relay-1.2", "relay-1.2"},
      {"relay-\u0663", "relay-\u0663"},  // Arabic-Indic digit three
      {"relay-\uFF11", "relay-\uFF11"},  // fullwidth digit one
  };
  for (const auto& c : cases) {
    EXPECT_EQ(derive_molecule_name(c.slug), c.name) << c.slug;
  }
}

json::Document parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  // A failed EXPECT_TRUE does not end the function, so a null document stands in and the caller
  // can go on.
  return value ? std::move(*value) : std::move(*json::parse("null"));
}

// An entry without a string path is skipped and the rest still count: of the six entries in the
// second row only ok remains.
TEST(PageFiles, ListsPathsOnlyFromAFilesArrayInAnObject) {
  const struct {
    const char* answer;
    std::vector<std::string_view> paths;
  } cases[] = {
      {R"({"files":[{"path":"a.kicad_pcb"},{"path":"b/c_footprint.json","size":3}]})",
       {"a.kicad_pcb", "b/c_footprint.json"}},
      {R"({"files":[{"path":5},"x.brd",null,{"name":"y.brd"},{"path":["z.brd"]},{"path":"ok"}]})",
       {"ok"}},
      {R"({"files":[]})", {}},
      {R"([{"path":"a.kicad_pcb"}])", {}},
      {R"({"files":{"path":"a.kicad_pcb"}})", {}},
      {R"({"data":{"files":[{"path":"a.kicad_pcb"}]}})", {}},
      {R"("a.kicad_pcb")", {}},
  };
  for (const auto& c : cases) {
    // The paths are compared as string views, which own no bytes, so the document is kept in a
    // variable until the comparison is done.
    const json::Document answer = parsed(c.answer);
    EXPECT_EQ(listed_file_paths(answer), c.paths) << c.answer;
  }
}

// U+212A lower-cases to a plain k and so completes the board ending. U+0130 becomes an i with a
// combining dot, which breaks the match with footprint.
TEST(PageFiles, ClassifiesByEndingAfterFullLowerCasing) {
  const struct {
    const char* what;
    std::vector<std::string_view> paths;
    // Both flags default to false, so a row names only those it expects to be set.
    bool footprint = false;
    bool board = false;
  } cases[] = {
      {.what = "nothing", .paths = {}},
      {.what = "KiCad board in mixed case", .paths = {"Board.KiCad_PCB"}, .board = true},
      {.what = "Eagle board", .paths = {"hw/main.BRD"}, .board = true},
      {.what = "board name with a suffix after it", .paths = {"x.brd.bak", "x.kicad_pcb~"}},
      {.what = "footprint in mixed case",
       .paths = {"symbols/U1_Footprint.JSON"},
       .footprint = true},
      {.what = "footprint needs the underscore", .paths = {"footprint.json", "u1-footprint.json"}},
      {.what = "Kelvin sign lower-cases to k", .paths = {"BOARD.\u212Aicad_pcb"}, .board = true},
      {.what = "dotted capital I does not become a plain i", .paths = {"FOOTPR\u0130NT.json"}},
      {.what = "both, in any order",
       .paths = {"README.md", "a_footprint.json", "b.txt", "c.kicad_pcb", "d_footprint.json"},
       .footprint = true,
       .board = true},
      {.what = "only endings count", .paths = {"a.kicad_pcb/readme", "_footprint.json.txt"}},
  };
  for (const auto& c : cases) {
    const AttachSources found = classify_page_files(c.paths);
    EXPECT_EQ(found.footprint, c.footprint) << c.what;
    EXPECT_EQ(found.board, c.board) << c.what;
  }
}

}  // namespace
}  // namespace ostrel
