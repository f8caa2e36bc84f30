/*
 * Imports a published wiki molecule into an account. The wiki page is read first and must name a
 * GLB; that GLB is downloaded just to check its anchor and learn its size, and the service is then
 * asked to do the import from the slug. Missing anchors or attach points produce warnings and do
 * not stop the import. All wiki reads come before the import request, so a failure in them leaves
 * the account untouched.
 */
#include "commands/import.hpp"

#include <string_view>

#include "api/halvane.hpp"
#include "api/request.hpp"
#include "api/wiki.hpp"
#include "console/console.hpp"
#include "glb/anchor.hpp"
#include "json/document.hpp"
#include "json/writer.hpp"
#include "wiki/molecule_name.hpp"

namespace ostrel {
namespace {

// Takes the path as the wiki page gives it, so the user can see which published file needs
// replacing.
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

// The wiki page of the molecule, which must name a published GLB.
Result<api::wiki::Page> read_published_page(const api::Session& session,
                                            const api::wiki::PageAddress& address,
                                            const std::string& slug) {
  auto page = api::wiki::read_page(session, address);
  if (!page) {
    return fail("could not read molecule '" + slug + "' from the wiki (" + address.base_url +
                "): " + page.error() +
                ". (Private molecules aren't supported by import yet — make it public, or share "
                "its GLB.)");
  }
  // A page can be read and still have no model; this gets its own message because the remedy is to
  // publish a GLB, not to change access.
  if (page->glb_path.empty()) {
    return fail("molecule '" + slug +
                "' has no published GLB on the wiki (no model_3d_path). Publish it as a component "
                "with a STEP (ostrelpkg publish auto-converts STEP→GLB), then retry.");
  }
  return page;
}

// The GLB's head and size: only the head is kept, for the anchor check reads nothing past its
// first chunk.
Result<GlbHead> download_glb_head(const api::Session& session, const std::string& url) {
  GlbHead glb;
  // Receives the body piece by piece, so a large model need not be held whole. The lambda fills
  // the local glb by reference, which works because the download ends before this function
  // returns.
  const auto downloaded = api::download(session, url, [&glb](std::string_view piece) -> Status {
    glb.append(piece);
    if (glb.out_of_memory()) return fail("out of memory");  // ends the transfer
    return {};
  });
  if (!downloaded) return fail("failed to download GLB from " + url + ": " + downloaded.error());
  // A transfer can succeed without delivering a byte, so emptiness is tested apart from the
  // download status.
  if (glb.size() == 0) return fail("GLB at " + url + " was empty");
  return glb;
}

// An answer without a "warnings" array prints nothing and is no error.
void print_server_warnings(Console& console, json::Node answer) {
  const auto warnings = json::get_array(answer, "warnings");
  if (!warnings) return;
  for (const json::Node warning : *warnings) {
    // A warning that is not a string, such as an object, is printed as compact JSON rather than
    // dropped.
    const auto text = warning.as_string();
    console.warn(text ? std::string(*text) : json::write_compact(warning));
  }
}

std::string imported_line(const cmd::Import& import, const std::string& molecule,
                          const std::string& glb_path, std::uint64_t glb_size, json::Node answer) {
  const std::string version = api::halvane::imported_version(answer);
  // Whole kilobytes, rounded down: 1536 bytes show as 1 KB, and anything under 1024 as 0 KB.
  const std::uint64_t kilobytes = glb_size / 1024;
  return "Imported '" + import.slug + "' → " + import.owner + "/" + molecule +
         " (server-side: reused wiki GLB " + glb_path + ", " + std::to_string(kilobytes) +
         " KB, sources carried, footprint attached from the page's board; no "
         "re-optimization). Version " +
         version + ". " + api::halvane::molecule_page_link(import.owner, molecule);
}

}  // namespace

Status cmd::Import::run(const api::Session& session, Console& console) const {
  // A given --name is used as typed; only without one is the name derived from the slug.
  const std::string molecule = name ? *name : derive_molecule_name(slug);
  const auto address = api::wiki::page_address(session.environment, slug);
  if (!address) return fail(address.error());
  const auto page = read_published_page(session, *address, slug);
  if (!page) return fail(page.error());
  // Has no error to check: what it finds only decides whether the attach-point warning below is
  // shown.
  const AttachSources attach = api::wiki::read_attach_sources(session, *address);
  const std::string glb_url = api::wiki::glb_url(*address, *page);
  const auto glb = download_glb_head(session, glb_url);
  if (!glb) return fail(glb.error());

  // Looks at the kept head only, while the size reported at the end comes from glb->size().
  if (!glb_has_molecule_anchor(glb->kept())) console.warn(anchor_warning(page->glb_path));
  // Either source is enough for attach points, so the warning needs both to be missing.
  if (!attach.footprint && !attach.board) console.warn(kNoAttachPointsWarning);

  // Sends the slug and not the downloaded bytes, as the service reuses the wiki's GLB itself.
  const auto imported = api::halvane::import_molecule(session, owner, molecule, slug);
  if (!imported) return fail(imported.error());
  print_server_warnings(console, *imported);
  console.ok(imported_line(*this, molecule, page->glb_path, glb->size(), *imported));
  return {};
}

}  // namespace ostrel
