/*
 * Describes the `import` command to the argument parser. The declaration ties the positional and
 * both options to members by pointer, so parsing fills the struct that `run` then works from, with
 * the session and console passed in.
 */
#pragma once

#include <optional>
#include <string>

#include "api/session.hpp"
#include "argparse/binding.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel::cmd {

/// `import`: registers a molecule published on the wiki under `owner`.
struct Import {
  static constexpr const char* kName = "import";

  // Positional, so it is given without a flag, as in the example call below.
  std::string slug;
  std::string owner;
  // Empty when `--name` was not given, which `run` can tell apart from a name given as empty text.
  std::optional<std::string> name;

  static argparse::BoundCommand<Import> declaration() {
    using argparse::option;
    return {
        "Import a molecule from the Ostrel wiki into your Halvane account. Reuses the wiki's "
        "existing GLB (no re-optimization, no silkscreen)",
        {
            argparse::positional(&Import::slug, "SLUG",
                                 "Wiki molecule slug (e.g. quombles-taprite-solenoid-638-0031-v1)"),
            option(&Import::owner, "owner", "OWNER",
                   "Owner to import under — your username or an org you belong to"),
            option(&Import::name, "name", "NAME",
                   "Override the molecule name (defaults to one derived from the slug)"),
        },
        {"ostrel-molecule import quombles-taprite-solenoid-638-0031-v1 --owner lab"}};
  }

  Status run(const api::Session& session, Console& console) const;
};

}  // namespace ostrel::cmd
