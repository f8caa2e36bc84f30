/*
 * Splits paths as text, without asking the file system; the parts are views into the caller's
 * characters, which must outlive them.
 */
#include "util/path_components.hpp"

namespace ostrel {

std::vector<std::string_view> path_components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view part = path.substr(0, end);
    if (!part.empty() && part != ".") parts.push_back(part);
    // npos + 1 wraps to 0: going on would cut nothing off and add the last part forever.
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return parts;
}

bool same_components(std::string_view a, std::string_view b) {
  const auto is_absolute = [](std::string_view path) { return path.starts_with('/'); };
  return is_absolute(a) == is_absolute(b) && path_components(a) == path_components(b);
}

}  // namespace ostrel
