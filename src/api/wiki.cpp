/*
 * Resolves a page's address once, then builds the page, listing and download URLs from it. The
 * slug becomes a checked segment before any URL is joined, so the later steps append it as it
 * stands. A failed page request is passed on as an error, whereas a failed listing yields an empty
 * result.
 */
#include "api/wiki.hpp"

#include <optional>
#include <string_view>

#include "api/endpoints.hpp"
#include "api/path_segment.hpp"
#include "api/request.hpp"
#include "json/document.hpp"

namespace ostrel::api::wiki {
namespace {

// The string member `key` of an object reached through get_object, or nothing.
std::optional<std::string> member_string(std::optional<json::Node> object, std::string_view key) {
  // A missing object and a missing member end in the same empty result, so the caller needs just
  // one fallback.
  const auto text = object ? json::get_string(*object, key) : std::nullopt;
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

std::string page_url(const PageAddress& address) {
  return address.base_url + "/api/v1/pages/" + address.slug_segment;
}

}  // namespace

Result<PageAddress> page_address(const Environment& environment, const std::string& slug) {
  auto segment = path_segment("slug", slug);
  if (!segment) return fail(segment.error());
  return PageAddress{wiki_base_url(environment), std::move(*segment)};
}

Result<Page> read_page(const Session& session, const PageAddress& address) {
  const auto page = wiki_get_json(session, page_url(address));
  if (!page) return fail(page.error());
  const auto type = member_string(json::get_object(*page, "page"), "type");
  const auto glb_path = member_string(json::get_object(*page, "metadata"), "model_3d_path");
  return Page{type ? *type : "component", glb_path ? *glb_path : ""};
}

AttachSources read_attach_sources(const Session& session, const PageAddress& address) {
  const auto listing = wiki_get_json(session, page_url(address) + "/files");
  if (!listing) return {};
  return classify_page_files(listed_file_paths(*listing));
}

std::string glb_url(const PageAddress& address, const Page& page) {
  // Kind "component", slug segment "abc" and path "a.glb" give /blob/component/abc/a.glb after the
  // base. An empty path would leave a URL ending in "/", so test glb_path first.
  return address.base_url + "/blob/" + page.kind + "/" + address.slug_segment + "/" + page.glb_path;
}

}  // namespace ostrel::api::wiki
