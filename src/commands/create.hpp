#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/session.hpp"
#include "argparse/binding.hpp"
#include "cli/rows.hpp"
#include "cli/source_type.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel {

using std::filesystem::path;

namespace cmd {

/// `create`: uploads the named design files as a new molecule and queues its optimisation.
struct Create {
  static constexpr const char* kName = "create";

  std::string name;
  std::string owner;
  std::optional<std::string> description;
  std::optional<SourceType> source;
  std::optional<path> glb, pcb, sch, pro, usdz, f3d, brd, sch_eagle, silk_top, silk_bottom, obj,
      step;
  std::vector<path> extras;
  bool no_optimize = false;

  static argparse::BoundCommand<Create> declaration() {
    using namespace cli;
    using argparse::ValueType;
    argparse::Arg source_arg = arg(id::kSource, id::kSource.text(), "SOURCE", ValueType::Choice,
                                   kOptional, "Source type (auto-detected if omitted)");
    for (std::string_view word : kSourceTypeNames) source_arg.choices.emplace_back(word);
    argparse::Arg extras_arg = arg(id::kExtras, "extra", "EXTRAS", ValueType::Path, kOptional,
                                   "Additional files (repeatable)");
    extras_arg.repeatable = true;
    return {
        "Create a molecule by uploading design files",
        {
            text_option(&Create::name, id::kName, "NAME", kRequired, "Molecule name"),
            text_option(&Create::owner, id::kOwner, "OWNER", kRequired, "Owner (username or org)"),
            text_option(&Create::description, id::kDescription, "DESCRIPTION", kOptional,
                        "Human description shown on the Halvane molecule page (defaults to "
                        "empty; strongly recommended)"),
            argparse::bind_choice(std::move(source_arg), &Create::source, parse_source_type),
            path_option(&Create::glb, id::kGlb, "GLB", ".glb 3D model (KiCad)"),
            path_option(&Create::pcb, id::kPcb, "PCB", ".kicad_pcb board file"),
            path_option(&Create::sch, id::kSch, "SCH", ".kicad_sch schematic file"),
            path_option(&Create::pro, id::kPro, "PRO", ".kicad_pro project file"),
            path_option(&Create::usdz, id::kUsdz, "USDZ", ".usdz 3D model (Fusion)"),
            path_option(&Create::f3d, id::kF3d, "F3D", ".f3d Fusion native file"),
            path_option(&Create::brd, id::kBrd, "BRD", ".brd board file (Fusion/EAGLE)"),
            path_option(&Create::sch_eagle, id::kSchEagle, id::kSchEagle.text(),
                        ".sch EAGLE schematic file"),
            path_option(&Create::silk_top, id::kSilkTop, id::kSilkTop.text(),
                        "Silkscreen top .png"),
            path_option(&Create::silk_bottom, id::kSilkBottom, id::kSilkBottom.text(),
                        "Silkscreen bottom .png"),
            path_option(&Create::obj, id::kObj, "OBJ", ".obj 3D model (EasyEDA)"),
            path_option(&Create::step, id::kStep, "STEP",
                        ".step / .stp 3D model (generic CAD — e.g. from DigiKey's SamacSys CAD "
                        "downloads surfaced by ostrel-parts-search). The CLI converts STEP → GLB "
                        "locally using freecadcmd, python cadquery or ostrel-step2glb (whichever "
                        "is available), then flows through the KiCad `--glb` path. Requires one "
                        "of: `freecadcmd`, `python3` + `cadquery`, `python3` + `build123d`, or "
                        "`ostrel-step2glb`"),
            argparse::bind(std::move(extras_arg), &Create::extras),
            argparse::bind(arg(id::kNoOptimize, "no-optimize", "", ValueType::Flag, kOptional,
                               "Skip automatic optimization queue"),
                           &Create::no_optimize),
        },
        {"ostrel-molecule create --name Board --owner lab --description \"555 blinker\" "
         "--glb board.glb --pcb board.kicad_pcb"}};
  }

  Status run(const api::Session& session, Console& console) const;
};

}  // namespace cmd

}  // namespace ostrel
