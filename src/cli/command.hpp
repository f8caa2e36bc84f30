#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/source_type.hpp"

namespace ostrel {

using std::filesystem::path;

struct CreateArgs {
  std::string name;
  std::string owner;
  std::optional<std::string> description;
  std::optional<SourceType> source;
  std::optional<path> glb, pcb, sch, pro, usdz, f3d, brd, sch_eagle, silk_top, silk_bottom, obj,
      step;
  std::vector<path> extras;
  bool no_optimize = false;
};

namespace cmd {

struct Create {
  CreateArgs args;
};
struct Optimize {
  std::string owner, name, version, glb;
};
struct OptimizeFusion {
  std::string owner, name, version;
  std::optional<std::string> usdz, f3d, brd;
  std::string silk_top;
};
struct Import {
  std::string slug, owner;
  std::optional<std::string> name;
};
struct List {};
struct Delete {
  std::string owner, name;
};
struct Health {};
struct Install {
  path bin_dir;
};

}  // namespace cmd

/// The parsed command: one variant per subcommand, in grammar order.
using CliCommand = std::variant<cmd::Create, cmd::Optimize, cmd::OptimizeFusion, cmd::Import,
                                cmd::List, cmd::Delete, cmd::Health, cmd::Install>;

}  // namespace ostrel
