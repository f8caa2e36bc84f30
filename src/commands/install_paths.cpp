/*
 * Builds the path the binary is installed to and compares two paths by their text alone, without
 * touching the file system.
 */
#include "commands/install_paths.hpp"

#include "util/path_components.hpp"

namespace ostrel::install {
namespace {

constexpr std::string_view kBinaryName = "ostrel-molecule";

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace

std::string binary_target(std::string_view bin_dir) {
  std::string target(bin_dir);
  // An empty folder gets no separator, which would turn the relative result into a path under the
  // root.
  if (!target.empty() && target.back() != '/') target += '/';
  target += kBinaryName;
  return target;
}

bool same_components(std::string_view a, std::string_view b) {
  // Compared separately so that "/usr/bin" and "usr/bin" differ.
  return is_absolute(a) == is_absolute(b) && path_components(a) == path_components(b);
}

}  // namespace ostrel::install
