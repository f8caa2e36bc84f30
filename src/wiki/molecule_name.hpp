#pragma once

#include <string>
#include <string_view>

namespace ostrel {

/// The molecule name a wiki slug suggests: the slug without a trailing "-<ASCII digits>"
/// segment (only the last one), e.g. "relay-board-12" -> "relay-board". A slug that is a single
/// all-digit segment is kept whole.
std::string derive_molecule_name(std::string_view slug);

}  // namespace ostrel
