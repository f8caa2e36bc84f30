#pragma once

#include <string_view>
#include <vector>

namespace ostrel {

/// The components of a slash-separated path as written: empty components (repeated or
/// trailing separators) and "." are left out; ".." is kept as it is, not resolved.
std::vector<std::string_view> path_components(std::string_view path);

}  // namespace ostrel
