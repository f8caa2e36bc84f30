#pragma once

#include <type_traits>
#include <utility>
#include <variant>

#include "commands/create.hpp"
#include "commands/delete.hpp"
#include "commands/health.hpp"
#include "commands/import.hpp"
#include "commands/install.hpp"
#include "commands/list.hpp"
#include "commands/optimize.hpp"

namespace ostrel {

/// The parsed command: one variant per subcommand, each the options of its command module. Their
/// order is the order of the grammar and of the help listing.
using CliCommand = std::variant<cmd::Create, cmd::Optimize, cmd::OptimizeFusion, cmd::Import,
                                cmd::List, cmd::Delete, cmd::Health, cmd::Install>;

/// Calls `f(std::type_identity<C>{})` for each alternative C of CliCommand, in their order.
template <class F>
constexpr void for_each_command(F&& f) {
  const auto each = [&f]<std::size_t... I>(std::index_sequence<I...>) {
    (f(std::type_identity<std::variant_alternative_t<I, CliCommand>>{}), ...);
  };
  each(std::make_index_sequence<std::variant_size_v<CliCommand>>{});
}

/// The subcommand name of the command held.
inline const char* command_name(const CliCommand& command) {
  return std::visit([](const auto& c) { return std::remove_cvref_t<decltype(c)>::kName; }, command);
}

}  // namespace ostrel
