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
  std::optional<std::filesystem::path> glb, pcb, sch, pro, usdz, f3d, brd, sch_eagle, silk_top,
      silk_bottom, obj, step;
  std::vector<std::filesystem::path> extras;
  bool no_optimize = false;

  static argparse::BoundCommand<Create> declaration() {
    using argparse::option;
    return {
        "Create a molecule by uploading design files",
        {
            option(&Create::name, "name", "NAME", "Molecule name"),
            option(&Create::owner, "owner", "OWNER", "Owner (username or org)"),
            option(&Create::description, "description", "DESCRIPTION",
                   "Human description shown on the Halvane molecule page (defaults to "
                   "empty; strongly recommended)"),
            argparse::choice(&Create::source, "source", "SOURCE", kSourceTypeNames,
                             parse_source_type, "Source type (auto-detected if omitted)"),
            option(&Create::glb, "glb", "GLB", ".glb 3D model (KiCad)"),
            option(&Create::pcb, "pcb", "PCB", ".kicad_pcb board file"),
            option(&Create::sch, "sch", "SCH", ".kicad_sch schematic file"),
            option(&Create::pro, "pro", "PRO", ".kicad_pro project file"),
            option(&Create::usdz, "usdz", "USDZ", ".usdz 3D model (Fusion)"),
            option(&Create::f3d, "f3d", "F3D", ".f3d Fusion native file"),
            option(&Create::brd, "brd", "BRD", ".brd board file (Fusion/EAGLE)"),
            option(&Create::sch_eagle, "sch-eagle", "sch-eagle", ".sch EAGLE schematic file"),
            option(&Create::silk_top, "silk-top", "silk-top", "Silkscreen top .png"),
            option(&Create::silk_bottom, "silk-bottom", "silk-bottom", "Silkscreen bottom .png"),
            option(&Create::obj, "obj", "OBJ", ".obj 3D model (EasyEDA)"),
            option(&Create::step, "step", "STEP",
                   ".step / .stp 3D model (generic CAD — e.g. from DigiKey's SamacSys CAD "
                   "downloads surfaced by ostrel-parts-search). The CLI converts STEP → GLB "
                   "locally using freecadcmd, python cadquery or ostrel-step2glb (whichever "
                   "is available), then flows through the KiCad `--glb` path. Requires one "
                   "of: `freecadcmd`, `python3` + `cadquery`, `python3` + `build123d`, or "
                   "`ostrel-step2glb`"),
            option(&Create::extras, "extra", "EXTRAS", "Additional files (repeatable)"),
            option(&Create::no_optimize, "no-optimize", "", "Skip automatic optimization queue"),
        },
        {"ostrel-molecule create --name Board --owner lab --description \"555 blinker\" "
         "--glb board.glb --pcb board.kicad_pcb"}};
  }

  Status run(const api::Session& session, Console& console) const;
};

}  // namespace cmd

}  // namespace ostrel
