#include "step2glb/external_files.hpp"

#include <sys/stat.h>

#include <IFSelect_ReturnStatus.hxx>
#include <OSD_Path.hxx>
#include <STEPConstruct_ExternRefs.hxx>
#include <STEPControl_Reader.hxx>
#include <TCollection_AsciiString.hxx>

#include <cerrno>
#include <set>
#include <vector>

#include "step2glb/entity_numbers.hpp"
#include "step2glb/model_bounds.hpp"
#include "step2glb/paths.hpp"

namespace ostrel::step2glb {
namespace {

// The files the loaded file of `session` names, as OpenCASCADE finds them: relative to the
// folder of the file that names them.
std::vector<std::string> named_files(const Handle(XSControl_WorkSession) & session) {
  OSD_Path loaded(session->LoadedFile());
  loaded.SetName("");
  loaded.SetExtension("");
  TCollection_AsciiString folder;
  loaded.SystemName(folder);
  STEPConstruct_ExternRefs references(session);
  references.LoadExternRefs();
  std::vector<std::string> files;
  for (int i = 1; i <= references.NbExternRefs(); ++i) {
    const char* written = references.FileName(i);
    if (written == nullptr || written[0] == '\0') continue;
    const TCollection_AsciiString resolved = OSD_Path::AbsolutePath(folder, written);
    files.emplace_back(resolved.Length() > 0 ? resolved.ToCString() : written);
  }
  return files;
}

// The failure for a named file that does not pass.
std::unexpected<std::string> refused(const std::string& name, const std::string& file,
                                     const std::string& why) {
  return fail("read " + name + ": refers to " + file + ": " + why);
}

}  // namespace

Status check_external_files(const Handle(XSControl_WorkSession) & session,
                            const std::string& name) {
  std::set<std::string> seen;
  std::vector<std::string> pending = named_files(session);
  while (!pending.empty()) {
    const std::string file = std::move(pending.back());
    pending.pop_back();
    struct stat info = {};
    if (::stat(file.c_str(), &info) != 0 && errno == ENOENT) continue;
    if (!seen.insert(file).second) continue;
    if (seen.size() > kMostExternalFiles) {
      return fail("read " + name + ": its parts come from more than " +
                  std::to_string(kMostExternalFiles) +
                  " files of their own, the most ostrel-step2glb reads");
    }
    const Result<UniqueFd> opened = open_regular_file(file);
    if (!opened) return refused(name, file, opened.error());
    if (Status numbers = check_entity_numbers(opened->get()); !numbers) {
      return refused(name, file, numbers.error());
    }
    // Parsed as OpenCASCADE parses it, in a session of its own that goes once it is looked at.
    const Handle(XSControl_WorkSession) parsed = new XSControl_WorkSession;
    parsed->SelectNorm("STEP");
    STEPControl_Reader reader(parsed, false);
    if (reader.ReadFile(file.c_str()) != IFSelect_RetDone) continue;
    if (Status bounded = check_model_bounds(parsed->Graph(), file); !bounded) return bounded;
    for (std::string& further : named_files(parsed)) pending.push_back(std::move(further));
  }
  return {};
}

}  // namespace ostrel::step2glb
