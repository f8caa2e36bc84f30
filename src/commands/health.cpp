/*
 * Checks that the two services answer, reporting each on the console as it is probed. The base
 * addresses come from the session's environment, and the failures are counted into the command's
 * result.
 */
#include "commands/health.hpp"

#include <string>

#include "api/endpoints.hpp"
#include "api/request.hpp"
#include "console/console.hpp"

namespace ostrel {
namespace {

// Probes one service and reports it; true when it answered.
bool probe(const api::Session& session, Console& console, const std::string& service,
           const std::string& base_url, const char* default_url) {
  // Any failed status counts as unreachable, and its error text is shown to the user.
  const Status answered = api::probe_get(session, base_url);
  if (answered) {
    console.ok(service + " API reachable (" + base_url + ")");
    return true;
  }
  console.error("Cannot reach " + service + " API: " + answered.error());
  console.hint(std::string("Check network. The API is at ") + default_url);
  return false;
}

}  // namespace

Status cmd::Health::run(const api::Session& session, Console& console) const {
  const std::string halvane = api::halvane_base_url(session.environment);
  const std::string tamsel = api::tamsel_base_url(session.environment);
  unsigned unreachable = 0;
  // The probes are separate statements so that the second runs even when the first fails; with one
  // service down the command fails with "1 API(s) unreachable".
  if (!probe(session, console, "Halvane", halvane, api::kDefaultHalvaneUrl)) ++unreachable;
  if (!probe(session, console, "Tamsel", tamsel, api::kDefaultTamselUrl)) ++unreachable;
  if (unreachable == 0) return {};
  return fail(std::to_string(unreachable) + " API(s) unreachable");
}

}  // namespace ostrel
