#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/session.hpp"
#include "argparse/binding.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel {

/// The kind of design source, in the order help and messages list them.
enum class SourceType { Kicad, Fusion, Easyeda };

inline constexpr std::array<std::string_view, 3> kSourceTypeNames = {"kicad", "fusion", "easyeda"};

/// The lower-case word sent to the service and accepted by --source.
constexpr std::string_view to_string(SourceType t) { return kSourceTypeNames[static_cast<int>(t)]; }

/// Exact, case-sensitive match of one of the three words.
constexpr std::optional<SourceType> parse_source_type(std::string_view word) {
  for (std::size_t i = 0; i < kSourceTypeNames.size(); ++i) {
    if (kSourceTypeNames[i] == word) return static_cast<SourceType>(i);
  }
  return std::nullopt;
}

namespace cmd {

/// `create`: uploads the named design files as a new molecule and queues its optimisation.
struct Create {
  static constexpr const char* kName = "create";

  std::string name;
  std::string owner;
  std::optional<std::string> description;
  std::optional<SourceType> source;
  // The design files, each a row of kDesignFiles.
  std::optional<std::filesystem::path> glb, pcb, sch, pro, usdz, f3d, brd, sch_eagle, silk_top,
      silk_bottom, obj, step;
  std::vector<std::filesystem::path> extras;
  bool no_optimize = false;

  static argparse::BoundCommand<Create> declaration();

  Status run(const api::Session& session, Console& console) const;
};

/// One kind of design file that `create` takes: the member that holds it, its option, the
/// option's placeholder and help, the form field it is uploaded as (empty for the STEP model,
/// which goes up as the GLB converted from it, in --glb's place) and the source it implies when
/// --source is not given (none for a file that does not say).
struct DesignFile {
  argparse::MemberOf<Create, std::optional<std::filesystem::path>> member;
  std::string_view option;
  std::string_view placeholder;
  std::string_view help;
  std::string_view field;
  std::optional<SourceType> implies;
};

/// The design files, in the order help lists them and the form carries them.
inline constexpr DesignFile kDesignFiles[] = {
    {&Create::glb, "glb", "GLB", ".glb 3D model (KiCad)", "glbFile", SourceType::Kicad},
    {&Create::pcb, "pcb", "PCB", ".kicad_pcb board file", "kicadPcbFile", SourceType::Kicad},
    {&Create::sch, "sch", "SCH", ".kicad_sch schematic file", "kicadSchFile", SourceType::Kicad},
    {&Create::pro, "pro", "PRO", ".kicad_pro project file", "kicadProFile", std::nullopt},
    {&Create::usdz, "usdz", "USDZ", ".usdz 3D model (Fusion)", "usdzFile", SourceType::Fusion},
    {&Create::f3d, "f3d", "F3D", ".f3d Fusion native file", "f3dFile", SourceType::Fusion},
    {&Create::brd, "brd", "BRD", ".brd board file (Fusion/EAGLE)", "brdFile", SourceType::Fusion},
    {&Create::sch_eagle, "sch-eagle", "sch-eagle", ".sch EAGLE schematic file", "schFile",
     std::nullopt},
    {&Create::silk_top, "silk-top", "silk-top", "Silkscreen top .png", "silkscreenTopFile",
     SourceType::Fusion},
    {&Create::silk_bottom, "silk-bottom", "silk-bottom", "Silkscreen bottom .png",
     "silkscreenBottomFile", std::nullopt},
    {&Create::obj, "obj", "OBJ", ".obj 3D model (EasyEDA)", "objFile", SourceType::Easyeda},
    {&Create::step, "step", "STEP",
     ".step / .stp 3D model (generic CAD — e.g. from DigiKey's SamacSys CAD downloads surfaced by "
     "ostrel-parts-search). The CLI converts STEP → GLB locally using freecadcmd, python cadquery "
     "or ostrel-step2glb (whichever is available), then flows through the KiCad `--glb` path. "
     "Requires one of: `freecadcmd`, `python3` + `cadquery`, `python3` + `build123d`, or "
     "`ostrel-step2glb`",
     "", std::nullopt},
};

inline argparse::BoundCommand<Create> Create::declaration() {
  using argparse::option;
  std::vector<argparse::Bound<Create>> rows = {
      option(&Create::name, "name", "NAME", "Molecule name"),
      option(&Create::owner, "owner", "OWNER", "Owner (username or org)"),
      option(&Create::description, "description", "DESCRIPTION",
             "Human description shown on the Halvane molecule page (defaults to empty; strongly "
             "recommended)"),
      argparse::choice(&Create::source, "source", "SOURCE", kSourceTypeNames, parse_source_type,
                       "Source type (auto-detected if omitted)"),
  };
  for (const DesignFile& file : kDesignFiles) {
    rows.push_back(option(file.member, file.option, file.placeholder, file.help));
  }
  rows.push_back(option(&Create::extras, "extra", "EXTRAS", "Additional files (repeatable)"));
  rows.push_back(
      option(&Create::no_optimize, "no-optimize", "", "Skip automatic optimization queue"));
  return {"Create a molecule by uploading design files",
          std::move(rows),
          {"ostrel-molecule create --name Board --owner lab --description \"555 blinker\" "
           "--glb board.glb --pcb board.kicad_pcb"}};
}

}  // namespace cmd

}  // namespace ostrel
