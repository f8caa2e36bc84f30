#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ostrel {

/// The kind of design source, in the order help and messages list them.
enum class SourceType { Kicad, Fusion, Easyeda };

inline constexpr std::array<std::string_view, 3> kSourceTypeNames = {"kicad", "fusion", "easyeda"};

/// The lower-case word sent to the service and accepted by --source.
constexpr std::string_view to_string(SourceType t) { return kSourceTypeNames[static_cast<int>(t)]; }

/// Exact, case-sensitive match of one of the three words.
constexpr std::optional<SourceType> parse_source_type(std::string_view word) {
  for (std::size_t i = 0; i < kSourceTypeNames.size(); ++i) {
    if (kSourceTypeNames[i] == word) return static_cast<SourceType>(i);
  }
  return std::nullopt;
}

}  // namespace ostrel
