/*
 * Pulls the paths out of a JSON file listing and boils them down to two flags. The paths are
 * views, so the answer must outlive their use.
 */
#include "wiki/page_files.hpp"

#include <string>

#include "util/unicode_lower.hpp"

namespace ostrel {

std::vector<std::string_view> listed_file_paths(json::Node answer) {
  std::vector<std::string_view> paths;
  const auto files = json::get_array(answer, "files");
  if (!files) return paths;
  for (const json::Node file : *files) {
    if (const auto path = json::get_string(file, "path")) paths.emplace_back(*path);
  }
  return paths;
}

AttachSources classify_page_files(const std::vector<std::string_view>& paths) {
  AttachSources found;
  for (const std::string_view path : paths) {
    // Flags only ever turn from false to true, so once both are set no later path can change the
    // result.
    if (found.footprint && found.board) break;
    const std::string lower = to_lower_full(path);
    const std::string_view name = lower;
    if (name.ends_with("_footprint.json")) found.footprint = true;
    if (name.ends_with(".kicad_pcb") || name.ends_with(".brd")) found.board = true;
  }
  return found;
}

}  // namespace ostrel
