#pragma once

#include <optional>
#include <string>

#include "api/session.hpp"
#include "argparse/binding.hpp"
#include "cli/rows.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel::cmd {

/// `import`: registers a molecule published on the wiki under `owner`.
struct Import {
  static constexpr const char* kName = "import";

  std::string slug;
  std::string owner;
  std::optional<std::string> name;

  static argparse::BoundCommand<Import> declaration() {
    using namespace cli;
    return {
        "Import a molecule from the Ostrel wiki into your Halvane account. Reuses the wiki's "
        "existing GLB (no re-optimization, no silkscreen)",
        {
            argparse::bind(arg(id::kSlug, "", "SLUG", argparse::ValueType::Text, kRequired,
                               "Wiki molecule slug (e.g. quombles-taprite-solenoid-638-0031-v1)"),
                           &Import::slug),
            text_option(&Import::owner, id::kOwner, "OWNER", kRequired,
                        "Owner to import under — your username or an org you belong to"),
            text_option(&Import::name, id::kName, "NAME", kOptional,
                        "Override the molecule name (defaults to one derived from the slug)"),
        },
        {"ostrel-molecule import quombles-taprite-solenoid-638-0031-v1 --owner lab"}};
  }

  Status run(const api::Session& session, Console& console) const;
};

}  // namespace ostrel::cmd
