#pragma once

#include "api/session.hpp"
#include "argparse/binding.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel::cmd {

/// `health`: probes both services; fails with the number of unreachable ones.
struct Health {
  static constexpr const char* kName = "health";

  static argparse::BoundCommand<Health> declaration() { return {"Check API connectivity", {}, {}}; }

  Status run(const api::Session& session, Console& console) const;
};

}  // namespace ostrel::cmd
