#pragma once

#include <string>

#include "api/session.hpp"
#include "util/result.hpp"
#include "wiki/page_files.hpp"

// Every request the program makes of the wiki, with the answer members it reads and their
// fallbacks. None is authenticated. Paths are appended to the wiki's base URL as it is resolved
// when the page is addressed.
namespace ostrel::api::wiki {

/// Where a molecule's page is: the wiki's base URL and the slug as one path segment.
struct PageAddress {
  std::string base_url;
  std::string slug_segment;
};

/// The page of `slug`, which always stays one path segment: "/", "?", "#" or ".." cannot
/// address another page (the failure is path_segment's, naming the "slug").
Result<PageAddress> page_address(const Environment& environment, const std::string& slug);

/// What a page says of its molecule: its kind ("page" → "type" when it is a string, else
/// "component") and the path of its published GLB ("metadata" → "model_3d_path" when it is a
/// string, else empty: none published).
struct Page {
  std::string kind;
  std::string glb_path;
};

/// GET /api/v1/pages/{slug}.
Result<Page> read_page(const Session& session, const PageAddress& address);

/// GET /api/v1/pages/{slug}/files: what the page's files give to attach wires to. A listing that
/// cannot be read counts as no files.
AttachSources read_attach_sources(const Session& session, const PageAddress& address);

/// Where the page's GLB is downloaded from: /blob/{kind}/{slug}/{glb path}.
std::string glb_url(const PageAddress& address, const Page& page);

}  // namespace ostrel::api::wiki
