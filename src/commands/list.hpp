#pragma once

#include "api/session.hpp"
#include "argparse/binding.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel::cmd {

/// `list`: prints the molecule count and the list as indented JSON. An answer that is not a
/// list fails, naming what came.
struct List {
  static constexpr const char* kName = "list";

  static argparse::BoundCommand<List> declaration() {
    return {"List all molecules", {}, {"ostrel-molecule list | tail -n +2 | jq -s 'add // []'"}};
  }

  Status run(const api::Session& session, Console& console) const;
};

}  // namespace ostrel::cmd
