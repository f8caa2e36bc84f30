/*
 * Creates a molecule from local design files in one pass: an optional STEP model is first turned
 * into a GLB, the source type is settled, the files are gathered as form parts and uploaded, and
 * an optimisation is queued for KiCad and Fusion sources. The table kDesignFiles drives both the
 * detection of the source and the upload. Names reported for the uploaded files are kept by table
 * row, so the optimisation request can refer to them. Once the molecule exists, a failure to queue
 * is only reported, not returned.
 */
#include "commands/create.hpp"

#include <array>
#include <cstddef>
#include <iterator>

#include "api/halvane.hpp"
#include "api/optimization.hpp"
#include "api/upload_file.hpp"
#include "console/console.hpp"
#include "step/converter.hpp"

namespace ostrel {
namespace {

// Printed when the description is absent and also when it is given but empty; the upload goes
// ahead either way.
constexpr const char* kDescriptionWarning =
    "no --description — the Halvane molecule page will show an empty description line. Strongly "
    "recommended (the wiki requires one at publish; Halvane should match).";

// The source the given design files imply (kDesignFiles): of those implied, the first in
// SourceType's order, so that KiCad files win over Fusion files, Fusion over EasyEDA.
std::optional<SourceType> detect_source(const cmd::Create& a) {
  // With --brd and --pcb the result is Kicad, as it precedes Fusion in the enum. With --pro alone
  // nothing is implied, the result stays empty and run asks for --source.
  std::optional<SourceType> detected;
  for (const cmd::DesignFile& file : cmd::kDesignFiles) {
    if (!(a.*file.member) || !file.implies) continue;
    // Compares enum values, so reordering SourceType changes which source wins, whereas reordering
    // kDesignFiles does not.
    if (!detected || *file.implies < *detected) detected = file.implies;
  }
  return detected;
}

// The names of the uploaded design files, by their row of kDesignFiles, which the optimisation
// requests refer to.
struct UploadedNames {
  // Runs parallel to kDesignFiles: index 0 belongs to the GLB row. A row without a form field is
  // never filled.
  std::array<std::optional<std::string>, std::size(cmd::kDesignFiles)> by_row;

  // The uploaded name of the file that `member` holds, a member of kDesignFiles.
  std::optional<std::string> of(
      argparse::MemberOf<cmd::Create, std::optional<std::filesystem::path>> member) const {
    // The row is found by comparing member pointers, so callers name a file by its member and need
    // not know its index.
    for (std::size_t row = 0; row < by_row.size(); ++row) {
      if (cmd::kDesignFiles[row].member == member) return by_row[row];
    }
    return std::nullopt;
  }
};

// Appends the parts in table order, then the extra files, and stops at the first one that cannot
// be read. Parts added before a failure stay in the vector, which run then drops without
// uploading.
Result<UploadedNames> add_file_parts(const cmd::Create& a, std::vector<api::FilePart>& parts) {
  UploadedNames names;
  for (std::size_t row = 0; row < std::size(cmd::kDesignFiles); ++row) {
    const cmd::DesignFile& file = cmd::kDesignFiles[row];
    // Skips the STEP model, whose converted GLB is uploaded through the GLB row instead.
    if (file.field.empty()) continue;
    auto name = add_file_part(parts, std::string(file.field), a.*file.member);
    if (!name) return fail(name.error());
    names.by_row[row] = std::move(*name);
  }
  // Numbers the fields from 0 so that each extra file has its own: two extras become extraFile_0
  // and extraFile_1.
  for (std::size_t i = 0; i < a.extras.size(); ++i) {
    auto file = read_upload_file(a.extras[i]);
    if (!file) return fail(file.error());
    parts.push_back(file_part("extraFile_" + std::to_string(i), std::move(*file)));
  }
  return names;
}

// The STEP model converted to a GLB that takes --glb's place; the options as given otherwise.
Result<cmd::Create> with_step_converted(const cmd::Create& given, const api::Session& session,
                                        Console& console) {
  // Works on a copy, because run is const and the options as typed must stay as they were.
  cmd::Create args = given;
  if (!args.step) return args;
  // Tested before the conversion, so conflicting options fail without starting a converter.
  if (args.glb)
    return fail("--step and --glb are mutually exclusive (the STEP is converted to GLB).");
  auto glb = convert_step_to_glb(session.environment, *args.step, console);
  if (!glb) return fail(glb.error());
  console.ok("Converted STEP → GLB: " + glb->string());
  // From here on the converted model counts as a given GLB: detect_source takes it to imply Kicad,
  // and it is uploaded in the glbFile field.
  args.glb = *glb;
  return args;
}

// The caller may pass described as true only when the description holds a value, since it is then
// dereferenced unchecked.
std::vector<api::TextField> text_fields(const cmd::Create& args, SourceType source,
                                        bool described) {
  std::vector<api::TextField> fields = {
      {"sourceType", std::string(to_string(source))},
      {"name", args.name},
      {"username", args.owner},
  };
  if (described) fields.push_back({"description", *args.description});
  return fields;
}

// Queues the optimisation a KiCad or Fusion molecule gets, naming the files just uploaded.
Status queue_optimization_of(const api::Session& session, Console& console, SourceType source,
                             const cmd::Create& args, const std::string& version,
                             const UploadedNames& names) {
  if (source == SourceType::Kicad) {
    return api::queue_optimization(session, console,
                                   {.owner = args.owner,
                                    .name = args.name,
                                    .version = version,
                                    .glb = names.of(&cmd::Create::glb).value_or("")});
  }
  // Reached for Fusion only: run returns before queueing when the source is Easyeda.
  return api::queue_fusion_optimization(
      session, console,
      {.owner = args.owner,
       .name = args.name,
       .version = version,
       .usdz = names.of(&cmd::Create::usdz),
       .f3d = names.of(&cmd::Create::f3d),
       .brd = names.of(&cmd::Create::brd),
       .silk_top = names.of(&cmd::Create::silk_top).value_or("")});
}

}  // namespace

Status cmd::Create::run(const api::Session& session, Console& console) const {
  // Comes first because both the detection and the upload must see the converted GLB; everything
  // below reads args, not the members of this object.
  const Result<Create> args = with_step_converted(*this, session, console);
  if (!args) return fail(args.error());

  // An explicit --source wins over whatever the files imply.
  const std::optional<SourceType> source = args->source ? args->source : detect_source(*args);
  if (!source)
    return fail("Cannot detect source type. Provide --source or at least one design file.");

  std::vector<api::FilePart> files;
  auto names = add_file_parts(*args, files);
  if (!names) return fail(names.error());
  // Still possible after a source was found: --source kicad with no file passes the check above
  // and ends here. Extra files count as files.
  if (files.empty()) return fail("No files provided. Use --glb, --pcb, --usdz, --obj, etc.");

  const bool described = args->description && !args->description->empty();
  if (!described) console.warn(kDescriptionWarning);

  auto answer =
      api::halvane::create_molecule(session, text_fields(*args, *source, described), files);
  if (!answer) return fail(answer.error());
  files.clear();  // the uploaded contents and open files are no longer needed
  const std::string version = api::halvane::created_version(*answer);

  const std::string extras =
      args->extras.empty() ? ""
                           : " " + std::to_string(args->extras.size()) + " extra file(s) attached.";
  const std::string created = "Created molecule \"" + args->name + "\" (" + version + ").";
  // EasyEDA molecules have no optimisation to queue, so they finish here just as with
  // --no-optimize.
  if (args->no_optimize || *source == SourceType::Easyeda) {
    console.ok(created + extras);
    return {};
  }
  // The molecule already exists at this point, so a queueing error becomes part of the success
  // message and the command still succeeds; failing would suggest that nothing was created.
  const Status queued = queue_optimization_of(session, console, *source, *args, version, *names);
  if (!queued) {
    console.ok(created + " Warning: optimization failed: " + queued.error() + extras);
  } else if (*source == SourceType::Kicad) {
    console.ok(created + " Optimization queued." + extras);
  } else {
    console.ok(created + " Fusion optimization queued." + extras);
  }
  return {};
}

}  // namespace ostrel
