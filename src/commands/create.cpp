#include "commands/create.hpp"

#include "api/halvane.hpp"
#include "api/upload_file.hpp"
#include "commands/optimize.hpp"
#include "console/console.hpp"
#include "step/converter.hpp"

namespace ostrel {
namespace {

constexpr const char* kDescriptionWarning =
    "no --description — the Halvane molecule page will show an empty description line. Strongly "
    "recommended (the wiki requires one at publish; Halvane should match).";

// KiCad options win over Fusion options, Fusion over EasyEDA; --pro, --sch-eagle,
// --silk-bottom and --extra detect nothing.
std::optional<SourceType> detect_source(const cmd::Create& a) {
  if (a.glb || a.pcb || a.sch) return SourceType::Kicad;
  if (a.usdz || a.f3d || a.brd || a.silk_top) return SourceType::Fusion;
  if (a.obj) return SourceType::Easyeda;
  return std::nullopt;
}

// The names of the uploaded files that the optimisation requests refer to.
struct UploadedNames {
  std::optional<std::string> glb, usdz, f3d, brd, silk_top;
};

Result<UploadedNames> add_file_parts(const cmd::Create& a, std::vector<api::FilePart>& parts) {
  UploadedNames names;
  struct Row {
    const char* field;
    const std::optional<std::filesystem::path>& file;
    std::optional<std::string>* keep;
  };
  const Row rows[] = {
      {"glbFile", a.glb, &names.glb},
      {"kicadPcbFile", a.pcb, nullptr},
      {"kicadSchFile", a.sch, nullptr},
      {"kicadProFile", a.pro, nullptr},
      {"usdzFile", a.usdz, &names.usdz},
      {"f3dFile", a.f3d, &names.f3d},
      {"brdFile", a.brd, &names.brd},
      {"schFile", a.sch_eagle, nullptr},
      {"silkscreenTopFile", a.silk_top, &names.silk_top},
      {"silkscreenBottomFile", a.silk_bottom, nullptr},
      {"objFile", a.obj, nullptr},
  };
  for (const Row& row : rows) {
    auto name = add_file_part(parts, row.field, row.file);
    if (!name) return fail(name.error());
    if (row.keep != nullptr) *row.keep = std::move(*name);
  }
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
  cmd::Create args = given;
  if (!args.step) return args;
  if (args.glb)
    return fail("--step and --glb are mutually exclusive (the STEP is converted to GLB).");
  auto glb = convert_step_to_glb(session.environment, *args.step, console);
  if (!glb) return fail(glb.error());
  console.ok("Converted STEP → GLB: " + glb->string());
  args.glb = *glb;
  return args;
}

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
    return queue_optimization(session, console,
                              {.owner = args.owner,
                               .name = args.name,
                               .version = version,
                               .glb = names.glb.value_or("")});
  }
  return queue_fusion_optimization(session, console,
                                   {.owner = args.owner,
                                    .name = args.name,
                                    .version = version,
                                    .usdz = names.usdz,
                                    .f3d = names.f3d,
                                    .brd = names.brd,
                                    .silk_top = names.silk_top.value_or("")});
}

}  // namespace

Status cmd::Create::run(const api::Session& session, Console& console) const {
  const Result<Create> args = with_step_converted(*this, session, console);
  if (!args) return fail(args.error());

  const std::optional<SourceType> source = args->source ? args->source : detect_source(*args);
  if (!source)
    return fail("Cannot detect source type. Provide --source or at least one design file.");

  std::vector<api::FilePart> files;
  auto names = add_file_parts(*args, files);
  if (!names) return fail(names.error());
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
  if (args->no_optimize || *source == SourceType::Easyeda) {
    console.ok(created + extras);
    return {};
  }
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
