/*
 * Picks the candidate nearest to a typed word by counting single-byte edits, or nothing when even
 * the nearest is too far off.
 */
#include "argparse/suggest.hpp"

#include <algorithm>
#include <vector>

namespace ostrel::argparse {

std::size_t edit_distance(std::string_view a, std::string_view b) {
  // Three rows of the distance table: two rows back (for swaps), the previous and the current.
  std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = a[i - 1] == b[j - 1] ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + substitution});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        // A swap costs one edit on top of the prefixes before both pairs, two rows back: "ab" to
        // "ba" gives before[0] + 1 = 1, not 2.
        current[j] = std::min(current[j], before[j - 2] + 1);
      }
    }
    // Rotates the rows; current is left with the oldest one, which the next round overwrites.
    std::swap(before, previous);
    std::swap(previous, current);
  }
  return previous[b.size()];
}

std::optional<std::string> closest(std::string_view typed,
                                   std::span<const std::string> candidates) {
  const std::size_t allowed = std::max<std::size_t>(typed.size(), 3) / 3;
  const std::string* best = nullptr;
  // Starting one past the limit lets one comparison enforce it: six typed characters allow 2
  // edits, so 3 is refused.
  std::size_t best_distance = allowed + 1;
  for (const std::string& candidate : candidates) {
    const std::size_t distance = edit_distance(typed, candidate);
    if (distance > 0 && distance < best_distance) {
      best = &candidate;
      best_distance = distance;
    }
  }
  if (best == nullptr) return std::nullopt;
  return *best;
}

}  // namespace ostrel::argparse
