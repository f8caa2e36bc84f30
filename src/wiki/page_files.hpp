#pragma once

#include <string_view>
#include <vector>

#include "json/document.hpp"

namespace ostrel {

/// The paths in a wiki page's file listing: {"files": [{"path": "..."}, ...]}. Elements that are
/// not objects with a string "path" are skipped; any other shape of answer lists nothing. The
/// views point into `answer`.
std::vector<std::string_view> listed_file_paths(json::Node answer);

/// What a page's files give the imported molecule to attach wires to.
struct AttachSources {
  bool footprint = false;  // a "*_footprint.json"
  bool board = false;      // a "*.kicad_pcb" or "*.brd"
};

/// Classifies the paths by their ending, compared after full Unicode lower-casing.
AttachSources classify_page_files(const std::vector<std::string_view>& paths);

}  // namespace ostrel
