#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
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

// Each command carries its subcommand name, so that the name goes with the type wherever a
// command is declared, read or run.
struct Create {
  static constexpr const char* kName = "create";
  CreateArgs args;
};
struct Optimize {
  static constexpr const char* kName = "optimize";
  std::string owner, name, version, glb;
};
struct OptimizeFusion {
  static constexpr const char* kName = "optimize-fusion";
  std::string owner, name, version;
  std::optional<std::string> usdz, f3d, brd;
  std::string silk_top;
};
struct Import {
  static constexpr const char* kName = "import";
  std::string slug, owner;
  std::optional<std::string> name;
};
struct List {
  static constexpr const char* kName = "list";
};
struct Delete {
  static constexpr const char* kName = "delete";
  std::string owner, name;
};
struct Health {
  static constexpr const char* kName = "health";
};
struct Install {
  static constexpr const char* kName = "install";
  path bin_dir;
};

}  // namespace cmd

/// The parsed command: one variant per subcommand. Their order is the order of the grammar and of
/// the help listing.
using CliCommand = std::variant<cmd::Create, cmd::Optimize, cmd::OptimizeFusion, cmd::Import,
                                cmd::List, cmd::Delete, cmd::Health, cmd::Install>;

/// Calls `f(std::type_identity<C>{})` for each alternative C of CliCommand, in their order.
template <class F>
constexpr void for_each_command(F&& f) {
  [&f]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::type_identity<std::variant_alternative_t<I, CliCommand>>{}), ...);
  }
  (std::make_index_sequence<std::variant_size_v<CliCommand>>{});
}

/// The subcommand name of the command held.
inline const char* command_name(const CliCommand& command) {
  return std::visit([](const auto& c) { return std::remove_cvref_t<decltype(c)>::kName; }, command);
}

}  // namespace ostrel
