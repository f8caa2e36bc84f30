#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"
#include "wiki/molecule_name.hpp"
#include "wiki/page_files.hpp"

namespace ostrel {
namespace {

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
  return value ? std::move(*value) : std::move(*json::parse("null"));
}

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
    const json::Document answer = parsed(c.answer);
    EXPECT_EQ(listed_file_paths(answer), c.paths) << c.answer;
  }
}

TEST(PageFiles, ClassifiesByEndingAfterFullLowerCasing) {
  const struct {
    const char* what;
    std::vector<std::string_view> paths;
    bool footprint;
    bool board;
  } cases[] = {
      {"nothing", {}, false, false},
      {"KiCad board in mixed case", {"Board.KiCad_PCB"}, false, true},
      {"Eagle board", {"hw/main.BRD"}, false, true},
      {"board name with a suffix after it", {"x.brd.bak", "x.kicad_pcb~"}, false, false},
      {"footprint in mixed case", {"symbols/U1_Footprint.JSON"}, true, false},
      {"footprint needs the underscore", {"footprint.json", "u1-footprint.json"}, false, false},
      {"Kelvin sign lower-cases to k", {"BOARD.\u212Aicad_pcb"}, false, true},
      {"dotted capital I does not become a plain i", {"FOOTPR\u0130NT.json"}, false, false},
      {"both, in any order",
       {"README.md", "a_footprint.json", "b.txt", "c.kicad_pcb", "d_footprint.json"},
       true,
       true},
      {"only endings count", {"a.kicad_pcb/readme", "_footprint.json.txt"}, false, false},
  };
  for (const auto& c : cases) {
    const AttachSources found = classify_page_files(c.paths);
    EXPECT_EQ(found.footprint, c.footprint) << c.what;
    EXPECT_EQ(found.board, c.board) << c.what;
  }
}

}  // namespace
}  // namespace ostrel
