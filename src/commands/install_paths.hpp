#pragma once

#include <string>
#include <string_view>

// Path text rules of `install`, kept apart from the file system so that they can be tested alone.
namespace ostrel::install {

/// `bin_dir` joined with the program's file name, with one separator between them unless
/// `bin_dir` already ends with one.
std::string binary_target(std::string_view bin_dir);

/// True when both paths have the same components: repeated separators, `.` components and a
/// trailing separator do not count. `..` is a component like any other (through a symlink it
/// does not undo the one before it), and an absolute path never equals a relative one.
bool same_components(std::string_view a, std::string_view b);

}  // namespace ostrel::install
