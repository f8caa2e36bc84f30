#pragma once

#include <string_view>

namespace ostrel::cli {

/// The id of one argument of the grammar: the key the grammar declares it under and the key its
/// value is read back by. It is made only from the constants below, so the grammar and the
/// reading of the parse result cannot spell an id two ways: a misspelt constant does not compile,
/// and a bare string is no id.
class ArgId {
 public:
  explicit consteval ArgId(std::string_view text) : text_(text) {}
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

namespace id {
inline constexpr ArgId kName{"name"};
inline constexpr ArgId kOwner{"owner"};
inline constexpr ArgId kDescription{"description"};
inline constexpr ArgId kSource{"source"};
inline constexpr ArgId kGlb{"glb"};
inline constexpr ArgId kPcb{"pcb"};
inline constexpr ArgId kSch{"sch"};
inline constexpr ArgId kPro{"pro"};
inline constexpr ArgId kUsdz{"usdz"};
inline constexpr ArgId kF3d{"f3d"};
inline constexpr ArgId kBrd{"brd"};
inline constexpr ArgId kSchEagle{"sch-eagle"};
inline constexpr ArgId kSilkTop{"silk-top"};
inline constexpr ArgId kSilkBottom{"silk-bottom"};
inline constexpr ArgId kObj{"obj"};
inline constexpr ArgId kStep{"step"};
inline constexpr ArgId kExtras{"extras"};
inline constexpr ArgId kNoOptimize{"no_optimize"};
inline constexpr ArgId kVersion{"version"};
inline constexpr ArgId kSlug{"slug"};
inline constexpr ArgId kBinDir{"bin_dir"};
}  // namespace id

}  // namespace ostrel::cli
