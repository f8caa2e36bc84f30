#include "commands/install_paths.hpp"

#include <vector>

namespace ostrel::install {
namespace {

constexpr std::string_view kBinaryName = "ostrel-molecule";

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view part = path.substr(0, end);
    if (!part.empty() && part != ".") parts.push_back(part);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return parts;
}

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

}  // namespace

std::string binary_target(std::string_view bin_dir) {
  std::string target(bin_dir);
  if (!target.empty() && target.back() != '/') target += '/';
  target += kBinaryName;
  return target;
}

bool same_components(std::string_view a, std::string_view b) {
  return is_absolute(a) == is_absolute(b) && components(a) == components(b);
}

}  // namespace ostrel::install
