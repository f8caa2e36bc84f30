/*
 * Splits a slug at its last dash and drops the tail if it is all digits.
 */
#include "wiki/molecule_name.hpp"

#include <algorithm>

namespace ostrel {

std::string derive_molecule_name(std::string_view slug) {
  const std::size_t dash = slug.rfind('-');
  if (dash == std::string_view::npos) return std::string(slug);
  const std::string_view last = slug.substr(dash + 1);
  // std::all_of is true for an empty range, so without the first test "board-" would lose its
  // dash.
  const bool all_digits = !last.empty() && std::all_of(last.begin(), last.end(),
                                                       [](char c) { return c >= '0' && c <= '9'; });
  return std::string(all_digits ? slug.substr(0, dash) : slug);
}

}  // namespace ostrel
