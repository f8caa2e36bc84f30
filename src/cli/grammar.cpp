#include "cli/grammar.hpp"

#include "cli/source_type.hpp"

namespace ostrel::cli {
namespace {

using argparse::Arg;
using argparse::ValueType;

constexpr bool kRequired = true;
constexpr bool kOptional = false;

Arg option(const char* id, const char* long_name, const char* placeholder, ValueType type,
           bool required, const char* help = "") {
  Arg a;
  a.id = id;
  a.long_name = long_name;
  a.placeholder = placeholder;
  a.type = type;
  a.required = required;
  a.help = help;
  return a;
}

Arg text(const char* id, const char* placeholder, bool required, const char* help = "") {
  return option(id, id, placeholder, ValueType::Text, required, help);
}

Arg path(const char* id, const char* placeholder, const char* help) {
  return option(id, id, placeholder, ValueType::Path, kOptional, help);
}

constexpr const char* kStepHelp =
    ".step / .stp 3D model (generic CAD — e.g. from DigiKey's SamacSys CAD downloads surfaced by "
    "ostrel-parts-search). The CLI converts STEP → GLB locally using freecadcmd, python cadquery "
    "or ostrel-step2glb (whichever is available), then flows through the KiCad `--glb` path. "
    "Requires one of: `freecadcmd`, `python3` + `cadquery`, `python3` + `build123d`, or "
    "`ostrel-step2glb`";

argparse::Command create_command() {
  Arg source = option("source", "source", "SOURCE", ValueType::Choice, kOptional,
                      "Source type (auto-detected if omitted)");
  for (std::string_view name : kSourceTypeNames) source.choices.emplace_back(name);
  Arg extras = option("extras", "extra", "EXTRAS", ValueType::Path, kOptional,
                      "Additional files (repeatable)");
  extras.repeatable = true;
  return {"create",
          "Create a molecule by uploading design files",
          {
              text("name", "NAME", kRequired, "Molecule name"),
              text("owner", "OWNER", kRequired, "Owner (username or org)"),
              text("description", "DESCRIPTION", kOptional,
                   "Human description shown on the Halvane molecule page (defaults to empty; "
                   "strongly recommended)"),
              source,
              path("glb", "GLB", ".glb 3D model (KiCad)"),
              path("pcb", "PCB", ".kicad_pcb board file"),
              path("sch", "SCH", ".kicad_sch schematic file"),
              path("pro", "PRO", ".kicad_pro project file"),
              path("usdz", "USDZ", ".usdz 3D model (Fusion)"),
              path("f3d", "F3D", ".f3d Fusion native file"),
              path("brd", "BRD", ".brd board file (Fusion/EAGLE)"),
              path("sch-eagle", "sch-eagle", ".sch EAGLE schematic file"),
              path("silk-top", "silk-top", "Silkscreen top .png"),
              path("silk-bottom", "silk-bottom", "Silkscreen bottom .png"),
              path("obj", "OBJ", ".obj 3D model (EasyEDA)"),
              path("step", "STEP", kStepHelp),
              extras,
              option("no_optimize", "no-optimize", "", ValueType::Flag, kOptional,
                     "Skip automatic optimization queue"),
          }};
}

argparse::Command import_command() {
  Arg slug = option("slug", "", "SLUG", ValueType::Text, kRequired,
                    "Wiki molecule slug (e.g. quombles-taprite-solenoid-638-0031-v1)");
  return {"import",
          "Import a molecule from the Ostrel wiki into your Halvane account. Reuses the wiki's "
          "existing GLB (no re-optimization, no silkscreen)",
          {
              slug,
              text("owner", "OWNER", kRequired,
                   "Owner to import under — your username or an org you belong to"),
              text("name", "NAME", kOptional,
                   "Override the molecule name (defaults to one derived from the slug)"),
          }};
}

argparse::Command install_command() {
  Arg bin_dir = option("bin_dir", "bin-dir", "BIN_DIR", ValueType::Path, kOptional);
  bin_dir.default_value = "/usr/local/bin";
  bin_dir.directory = true;
  return {"install", "Install skill + binary", {bin_dir}};
}

}  // namespace

argparse::Program build_grammar() {
  return {
      kProgramName,
      kVersion,
      "Ostrel Molecule CLI — import design files into the molecule system",
      {
          create_command(),
          {"optimize",
           "Queue KiCad molecule for 3D optimization",
           {
               text("owner", "OWNER", kRequired),
               text("name", "NAME", kRequired),
               text("version", "VERSION", kRequired),
               text("glb", "GLB", kRequired, "GLB filename that was uploaded"),
           }},
          {"optimize-fusion",
           "Queue Fusion molecule for USDZ→GLB optimization",
           {
               text("owner", "OWNER", kRequired),
               text("name", "NAME", kRequired),
               text("version", "VERSION", kRequired),
               text("usdz", "USDZ", kOptional),
               text("f3d", "F3D", kOptional),
               text("brd", "BRD", kOptional),
               text("silk-top", "silk-top", kRequired),
           }},
          import_command(),
          {"list", "List all molecules", {}},
          {"delete",
           "Delete a molecule",
           {
               text("owner", "OWNER", kRequired),
               text("name", "NAME", kRequired),
           }},
          {"health", "Check API connectivity", {}},
          install_command(),
      },
  };
}

}  // namespace ostrel::cli
