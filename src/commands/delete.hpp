/*
 * Couples the options of the delete command with the declaration that fills them and the method
 * that carries it out.
 */
#pragma once

#include <string>

#include "api/session.hpp"
#include "argparse/binding.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel::cmd {

/// `delete`: asks the service to remove one molecule.
struct Delete {
  static constexpr const char* kName = "delete";

  // Owner and name identify the molecule together; both are plain strings, so the compiler would
  // not notice them swapped in a call.
  std::string owner;
  std::string name;

  static argparse::BoundCommand<Delete> declaration() {
    using argparse::option;
    return {"Delete a molecule",
            {
                option(&Delete::owner, "owner", "OWNER"),
                option(&Delete::name, "name", "NAME"),
            },
            {"ostrel-molecule delete --owner lab --name \"Old Board\""}};
  }

  Status run(const api::Session& session, Console& console) const;
};

}  // namespace ostrel::cmd
