/*
 * Describes the whole command line as data, without parsing anything. Each subcommand has one
 * overload of declare, chosen by a std::type_identity tag of its command type, which returns the
 * summary, arguments and examples. The helpers option, text and path fill the argument records
 * those overloads list. build_grammar visits the command types through for_each_command, joins
 * each declaration with the type's own name and collects them into one Program. A visited command
 * type without an overload of its own does not compile.
 */
#include "cli/grammar.hpp"

#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "cli/arg_ids.hpp"
#include "cli/command.hpp"
#include "cli/help_footer.hpp"
#include "cli/source_type.hpp"

namespace ostrel::cli {
namespace {

using argparse::Arg;
using argparse::ValueType;

// Names for the bool parameter of option and text, so that a row says which it means instead of a
// bare true or false.
constexpr bool kRequired = true;
constexpr bool kOptional = false;

// What the grammar says of one subcommand besides its name, which comes from its command type.
struct Declaration {
  // The overloads of declare return these three members as a brace list, so their order here is
  // part of how each declaration is written.
  std::string about;
  std::vector<Arg> args;
  std::vector<std::string> examples;
};

// Sets only what most arguments need. Choices, repetition, the default value and the directory
// mark keep the defaults of Arg; a declaration that needs one builds the argument as a local and
// sets it before listing it. The long name is separate from the id because the two can differ:
// kExtras is typed as --extra, and kSlug has no long name at all.
Arg option(ArgId id, std::string_view long_name, std::string_view placeholder, ValueType type,
           bool required, const char* help = "") {
  Arg a;
  a.id = id.text();
  a.long_name = long_name;
  a.placeholder = placeholder;
  a.type = type;
  a.required = required;
  a.help = help;
  return a;
}

// An option named like its id: --owner for owner, --silk-top for silk-top.
Arg text(ArgId id, std::string_view placeholder, bool required, const char* help = "") {
  return option(id, id.text(), placeholder, ValueType::Text, required, help);
}

// Takes no required flag because these rows are all optional: the grammar cannot say "at least one
// of these files", so Create::run checks that itself once it has gathered the uploads.
Arg path(ArgId id, std::string_view placeholder, const char* help) {
  return option(id, id.text(), placeholder, ValueType::Path, kOptional, help);
}

// Adjacent literals join without a separator, so each piece but the last ends in its own space.
constexpr const char* kStepHelp =
    ".step / .stp 3D model (generic CAD — e.g. from DigiKey's SamacSys CAD downloads surfaced by "
    "ostrel-parts-search). The CLI converts STEP → GLB locally using freecadcmd, python cadquery "
    "or ostrel-step2glb (whichever is available), then flows through the KiCad `--glb` path. "
    "Requires one of: `freecadcmd`, `python3` + `cadquery`, `python3` + `build123d`, or "
    "`ostrel-step2glb`";

// The source and the extra files are built ahead of the list, since they need members that option
// has no parameter for.
Declaration declare(std::type_identity<cmd::Create>) {
  Arg source = option(id::kSource, id::kSource.text(), "SOURCE", ValueType::Choice, kOptional,
                      "Source type (auto-detected if omitted)");
  // Taken from the same table that parse_source_type searches, so the words the grammar offers and
  // the words that convert to a SourceType cannot drift apart.
  for (std::string_view name : kSourceTypeNames) source.choices.emplace_back(name);
  // The option is singular because it is typed once per file, as in --extra a.txt --extra b.txt,
  // while the id stands for the collected list.
  Arg extras = option(id::kExtras, "extra", "EXTRAS", ValueType::Path, kOptional,
                      "Additional files (repeatable)");
  extras.repeatable = true;
  return {"Create a molecule by uploading design files",
          {
              text(id::kName, "NAME", kRequired, "Molecule name"),
              text(id::kOwner, "OWNER", kRequired, "Owner (username or org)"),
              text(id::kDescription, "DESCRIPTION", kOptional,
                   "Human description shown on the Halvane molecule page (defaults to empty; "
                   "strongly recommended)"),
              source,
              path(id::kGlb, "GLB", ".glb 3D model (KiCad)"),
              path(id::kPcb, "PCB", ".kicad_pcb board file"),
              path(id::kSch, "SCH", ".kicad_sch schematic file"),
              path(id::kPro, "PRO", ".kicad_pro project file"),
              path(id::kUsdz, "USDZ", ".usdz 3D model (Fusion)"),
              path(id::kF3d, "F3D", ".f3d Fusion native file"),
              path(id::kBrd, "BRD", ".brd board file (Fusion/EAGLE)"),
              path(id::kSchEagle, id::kSchEagle.text(), ".sch EAGLE schematic file"),
              path(id::kSilkTop, id::kSilkTop.text(), "Silkscreen top .png"),
              path(id::kSilkBottom, id::kSilkBottom.text(), "Silkscreen bottom .png"),
              path(id::kObj, "OBJ", ".obj 3D model (EasyEDA)"),
              path(id::kStep, "STEP", kStepHelp),
              extras,
              option(id::kNoOptimize, "no-optimize", "", ValueType::Flag, kOptional,
                     "Skip automatic optimization queue"),
          },
          {"ostrel-molecule create --name Board --owner lab --description \"555 blinker\" "
           "--glb board.glb --pcb board.kicad_pcb"}};
}

// The GLB is text, not a path: it names a file that was uploaded earlier, so nothing has to exist
// under that name on this machine.
Declaration declare(std::type_identity<cmd::Optimize>) {
  return {"Queue KiCad molecule for 3D optimization",
          {
              text(id::kOwner, "OWNER", kRequired),
              text(id::kName, "NAME", kRequired),
              text(id::kVersion, "VERSION", kRequired),
              text(id::kGlb, "GLB", kRequired, "GLB filename that was uploaded"),
          },
          {"ostrel-molecule optimize --owner lab --name Board --version v1 --glb board.glb"}};
}

// The files are again names of earlier uploads and therefore text. Of the four, only the top
// silkscreen is required by the grammar.
Declaration declare(std::type_identity<cmd::OptimizeFusion>) {
  return {"Queue Fusion molecule for USDZ→GLB optimization",
          {
              text(id::kOwner, "OWNER", kRequired),
              text(id::kName, "NAME", kRequired),
              text(id::kVersion, "VERSION", kRequired),
              text(id::kUsdz, "USDZ", kOptional),
              text(id::kF3d, "F3D", kOptional),
              text(id::kBrd, "BRD", kOptional),
              text(id::kSilkTop, id::kSilkTop.text(), kRequired),
          },
          {"ostrel-molecule optimize-fusion --owner lab --name Enc --version v1 --usdz enc.usdz "
           "--silk-top top.png"}};
}

// The empty long name makes the slug a bare word on the command line, as the example shows. The
// molecule name may be left out because Import::run then derives one from the slug.
Declaration declare(std::type_identity<cmd::Import>) {
  Arg slug = option(id::kSlug, "", "SLUG", ValueType::Text, kRequired,
                    "Wiki molecule slug (e.g. quombles-taprite-solenoid-638-0031-v1)");
  return {
      "Import a molecule from the Ostrel wiki into your Halvane account. Reuses the wiki's "
      "existing GLB (no re-optimization, no silkscreen)",
      {
          slug,
          text(id::kOwner, "OWNER", kRequired,
               "Owner to import under — your username or an org you belong to"),
          text(id::kName, "NAME", kOptional,
               "Override the molecule name (defaults to one derived from the slug)"),
      },
      {"ostrel-molecule import quombles-taprite-solenoid-638-0031-v1 --owner lab"}};
}

// In the example, tail drops the first line of the output and jq merges the JSON arrays that
// follow into one; "// []" yields an empty array when there is nothing to merge.
Declaration declare(std::type_identity<cmd::List>) {
  return {"List all molecules", {}, {"ostrel-molecule list | tail -n +2 | jq -s 'add // []'"}};
}

// Both arguments are required, so the owner has to be spelled out for a deletion and is not filled
// in from elsewhere.
Declaration declare(std::type_identity<cmd::Delete>) {
  return {"Delete a molecule",
          {
              text(id::kOwner, "OWNER", kRequired),
              text(id::kName, "NAME", kRequired),
          },
          {"ostrel-molecule delete --owner lab --name \"Old Board\""}};
}

Declaration declare(std::type_identity<cmd::Health>) { return {"Check API connectivity", {}, {}}; }

// The directory may be omitted because it carries a default; these two members are set by hand, as
// option does not cover them.
Declaration declare(std::type_identity<cmd::Install>) {
  Arg bin_dir = option(id::kBinDir, "bin-dir", "BIN_DIR", ValueType::Path, kOptional);
  bin_dir.default_value = "/usr/local/bin";
  bin_dir.directory = true;
  return {"Install skill + binary", {bin_dir}, {"ostrel-molecule install --bin-dir ~/.local/bin"}};
}

}  // namespace

// Builds a new Program on each call and returns it by value, so a caller may keep or change its
// copy without affecting another.
argparse::Program build_grammar() {
  argparse::Program program{
      .name = kProgramName,
      .version = kVersion,
      .about = "Ostrel Molecule CLI — import design files into the molecule system",
      .commands = {},
      .footer = std::string(HELP_FOOTER),
  };
  // The subcommands in the order of CliCommand's alternatives, each named by its type.
  for_each_command([&program]<class C>(std::type_identity<C> type) {
    // The tag carries only the type: overload resolution picks the declaration at compile time, so
    // no table of names has to be kept in step with the command types.
    Declaration d = declare(type);
    program.commands.push_back(
        {C::kName, std::move(d.about), std::move(d.args), std::move(d.examples)});
  });
  // The commands now stand in visiting order, which is also the order in which help displays them.
  return program;
}

}  // namespace ostrel::cli
