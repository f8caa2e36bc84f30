#include "step2glb/external_files.hpp"

#include <sys/stat.h>

#include <IFSelect_ReturnStatus.hxx>
#include <OSD_Path.hxx>
#include <STEPConstruct_ExternRefs.hxx>
#include <STEPControl_Reader.hxx>
#include <TCollection_AsciiString.hxx>

#include <cerrno>
#include <istream>
#include <map>
#include <utility>
#include <vector>

#include "step2glb/model_bounds.hpp"
#include "step2glb/paths.hpp"
#include "step2glb/step_text.hpp"
#include "util/file.hpp"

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

// A file by what it is, whatever the name it was reached by.
using Identity = std::pair<dev_t, ino_t>;

// A file on the walk from the STEP file down to the part file being looked at, with the files
// it names and how many of them have been looked at.
struct Visit {
  Identity identity;
  std::string file;
  std::vector<std::string> named;
  std::size_t next = 0;
};

}  // namespace

Status check_external_files(const Handle(XSControl_WorkSession) & session, const std::string& name,
                            const struct stat& step) {
  // Each file met, with whether the walk is still below it (a file that names one above it
  // makes a loop, which OpenCASCADE would read without end) or done with it.
  std::map<Identity, bool> below;
  std::vector<Visit> walk;
  walk.push_back({{step.st_dev, step.st_ino}, name, named_files(session)});
  below[walk.back().identity] = true;
  std::uint64_t bytes = static_cast<std::uint64_t>(step.st_size);
  std::size_t files = 0;
  std::uint64_t comment_bytes = 0;
  while (!walk.empty()) {
    if (walk.back().next == walk.back().named.size()) {
      below[walk.back().identity] = false;
      walk.pop_back();
      continue;
    }
    std::string file = walk.back().named[walk.back().next++];
    struct stat info = {};
    if (::stat(file.c_str(), &info) != 0 && errno == ENOENT) continue;
    const Result<UniqueFd> opened = open_regular_file(file);
    if (!opened) return refused(name, file, opened.error());
    if (::fstat(opened->get(), &info) != 0) return refused(name, file, os_error_text(errno));
    const Identity identity{info.st_dev, info.st_ino};
    if (const auto met = below.find(identity); met != below.end()) {
      if (!met->second) continue;  // named before by another file, and looked at then
      // The files from the one named again down to the one that names it.
      auto from = walk.end();
      while (from != walk.begin() && (from - 1)->identity != identity) --from;
      std::string loop = "read " + name + ": its part files contain themselves (";
      for (auto visit = from - 1; visit != walk.end(); ++visit) {
        loop += visit->file;
        loop += " → ";
      }
      loop += file;
      loop += ")";
      return fail(loop);
    }
    if (++files > kMostExternalFiles) {
      return fail("read " + name + ": its parts come from more than " +
                  std::to_string(kMostExternalFiles) +
                  " files of their own, the most ostrel-step2glb reads");
    }
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > kLargestStepText - std::min(bytes, kLargestStepText)) {
      return fail("read " + name + ": it and its part files hold more than " +
                  std::to_string(kLargestStepText >> 30) +
                  " GiB together, the most ostrel-step2glb reads");
    }
    bytes += size;
    if (Status text = check_step_text(opened->get(), size, &comment_bytes); !text) {
      return refused(name, file, text.error());
    }
    // Parsed as OpenCASCADE parses it, in a session of its own that goes once it is looked at.
    const Handle(XSControl_WorkSession) parsed = new XSControl_WorkSession;
    parsed->SelectNorm("STEP");
    STEPControl_Reader reader(parsed, false);
    StepTextStream text(opened->get(), size);
    std::istream stream(&text);
    const bool read = reader.ReadStream(file.c_str(), stream) == IFSelect_RetDone;
    if (!text.failure().empty()) return refused(name, file, text.failure());
    below[identity] = false;
    if (!read) continue;
    if (Status bounded = check_model_bounds(parsed->Graph(), file); !bounded) return bounded;
    walk.push_back({identity, file, named_files(parsed)});
    below[identity] = true;
  }
  return {};
}

}  // namespace ostrel::step2glb
