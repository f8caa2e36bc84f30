#include "commands/import.hpp"

#include <string_view>

#include "api/endpoints.hpp"
#include "api/halvane.hpp"
#include "api/path_segment.hpp"
#include "api/request.hpp"
#include "console/console.hpp"
#include "glb/anchor.hpp"
#include "json/document.hpp"
#include "json/writer.hpp"
#include "wiki/molecule_name.hpp"
#include "wiki/page_files.hpp"

namespace ostrel {
namespace {

// The string member `key` of an object reached through get_object, or nothing.
std::optional<std::string> member_string(std::optional<json::Node> object, std::string_view key) {
  const auto text = object ? json::get_string(*object, key) : std::nullopt;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::string anchor_warning(const std::string& glb_path) {
  return glb_path +
         " has no molecule_anchor node — it looks like a plain (unanchored) conversion, likely "
         "the wiki's publish-time auto-convert shadowing the OCCT molecule GLB. The board will "
         "import off-origin. Re-publish the anchored GLB as <slug>.glb (see the molecule-publish "
         "skill), then re-import.";
}

constexpr std::string_view kNoAttachPointsWarning =
    "the wiki page has neither a _footprint.json nor a board file — the molecule will have NO "
    "wire attach points in Halvane. Publish the footprint or the board (molecule-publish skill), "
    "then re-import.";

// The page's files as attach sources; a listing that cannot be read counts as no files.
AttachSources read_attach_sources(const api::Session& session, const std::string& files_url) {
  const auto listing = api::wiki_get_json(session, files_url);
  if (!listing) return {};
  return classify_page_files(listed_file_paths(*listing));
}

void print_server_warnings(Console& console, json::Node answer) {
  const auto warnings = json::get_array(answer, "warnings");
  if (!warnings) return;
  for (const json::Node warning : *warnings) {
    const auto text = warning.as_string();
    console.warn(text ? std::string(*text) : json::write_compact(warning));
  }
}

}  // namespace

Status cmd::Import::run(const api::Session& session, Console& console) const {
  const std::string molecule = name ? *name : derive_molecule_name(slug);
  const std::string wiki = api::wiki_base_url(session.environment);
  // The slug always stays one path segment: "/", "?", "#" or ".." cannot address another page.
  const auto segment = api::path_segment("slug", slug);
  if (!segment) return fail(segment.error());
  const std::string page_url = wiki + "/api/v1/pages/" + *segment;

  const auto page = api::wiki_get_json(session, page_url);
  if (!page) {
    return fail("could not read molecule '" + slug + "' from the wiki (" + wiki +
                "): " + page.error() +
                ". (Private molecules aren't supported by import yet — make it public, or share "
                "its GLB.)");
  }
  const auto type = member_string(json::get_object(*page, "page"), "type");
  const std::string kind = type ? *type : "component";
  const auto glb_path = member_string(json::get_object(*page, "metadata"), "model_3d_path");
  if (!glb_path || glb_path->empty()) {
    return fail("molecule '" + slug +
                "' has no published GLB on the wiki (no model_3d_path). Publish it as a component "
                "with a STEP (ostrelpkg publish auto-converts STEP→GLB), then retry.");
  }

  const AttachSources attach = read_attach_sources(session, page_url + "/files");

  const std::string glb_url = wiki + "/blob/" + kind + "/" + *segment + "/" + *glb_path;
  // Only the GLB's head is kept: the anchor check reads nothing past its first chunk.
  GlbHead glb;
  const auto downloaded = api::download(session, glb_url, [&glb](std::string_view piece) -> Status {
    glb.append(piece);
    if (glb.out_of_memory()) return fail("out of memory");  // ends the transfer
    return {};
  });
  if (!downloaded)
    return fail("failed to download GLB from " + glb_url + ": " + downloaded.error());
  if (glb.size() == 0) return fail("GLB at " + glb_url + " was empty");

  if (!glb_has_molecule_anchor(glb.kept())) console.warn(anchor_warning(*glb_path));
  if (!attach.footprint && !attach.board) console.warn(kNoAttachPointsWarning);

  const auto imported = api::halvane::import_molecule(session, owner, molecule, slug);
  if (!imported) return fail(imported.error());
  const std::string version = api::halvane::imported_version(*imported);
  print_server_warnings(console, *imported);

  const std::uint64_t kilobytes = glb.size() / 1024;
  console.ok("Imported '" + slug + "' → " + owner + "/" + molecule +
             " (server-side: reused wiki GLB " + *glb_path + ", " + std::to_string(kilobytes) +
             " KB, sources carried, footprint attached from the page's board; no "
             "re-optimization). Version " +
             version + ". " + api::halvane::molecule_page_link(owner, molecule));
  return {};
}

}  // namespace ostrel
