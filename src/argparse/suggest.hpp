#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrel::argparse {

/// The number of single-character insertions, deletions, substitutions and swaps of two
/// neighbouring characters that turn `a` into `b` (the optimal string alignment distance), by
/// bytes.
std::size_t edit_distance(std::string_view a, std::string_view b);

/// The candidate closest to what was typed, when it is close enough to be a slip of the fingers:
/// at most one edit for up to five characters, one more for each further three. On a tie the
/// earlier candidate wins; an exact match is no suggestion.
std::optional<std::string> closest(std::string_view typed, std::span<const std::string> candidates);

}  // namespace ostrel::argparse
