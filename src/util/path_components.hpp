#pragma once

#include <string_view>
#include <vector>

namespace ostrel {

/// The components of a slash-separated path as written: empty components (repeated or
/// trailing separators) and "." are left out; ".." is kept as it is, not resolved.
std::vector<std::string_view> path_components(std::string_view path);

/// True when both paths have the same components: repeated separators, `.` components and a
/// trailing separator do not count. `..` is a component like any other (through a symlink it
/// does not undo the one before it), and an absolute path never equals a relative one.
bool same_components(std::string_view a, std::string_view b);

}  // namespace ostrel
