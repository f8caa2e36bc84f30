/*
 * Builds the command-line grammar from the command types, and turns the matches of a parse back
 * into one of those types. Both directions walk the alternatives of CliCommand and use the same
 * declaration() and kName, so what is offered and what is read cannot drift apart.
 */
#include "program/grammar.hpp"

#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "program/help_footer.hpp"
#include "program/version.hpp"

namespace ostrel::program {

argparse::Program build_grammar() {
  argparse::Program grammar{
      .name = kProgramName,
      .version = kVersion,
      .about = "Ostrel Molecule CLI — import design files into the molecule system",
      .commands = {},
      .footer = std::string(HELP_FOOTER),
  };
  for_each_command([&grammar]<class C>(std::type_identity<C>) {
    grammar.commands.push_back(C::declaration().command(C::kName));
  });
  return grammar;
}

Result<CliCommand> to_cli_command(const argparse::Program& grammar,
                                  const argparse::Matches& matches) {
  if (matches.command.empty()) return fail("a subcommand is required but one was not provided");
  const std::string unrecognized = "the subcommand '" + matches.command + "' wasn't recognized";
  const argparse::Command* command = grammar.find(matches.command);
  if (command == nullptr) return fail(unrecognized);
  // The command type whose name is the subcommand's, read through its rows.
  std::optional<Result<CliCommand>> result;
  for_each_command([&]<class C>(std::type_identity<C>) {
    // Tests whether the optional is filled, not whether the read succeeded: the walk cannot stop
    // early, so after a match, even a failed one, the remaining types return here.
    if (result || command->name != C::kName) return;
    Result<C> options = C::declaration().read(matches);
    if (options) {
      result.emplace(CliCommand(std::in_place_type<C>, std::move(*options)));
    } else {
      result.emplace(fail(options.error()));
    }
  });
  // Still empty when the grammar has the command but no alternative of CliCommand carries its
  // name.
  if (!result) return fail(unrecognized);
  return std::move(*result);
}

}  // namespace ostrel::program
