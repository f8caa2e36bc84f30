#include "commands/health.hpp"

#include <string>

#include "api/endpoints.hpp"
#include "api/request.hpp"
#include "status.hpp"

namespace ostrel {
namespace {

// Probes one service and reports it; true when it answered.
bool probe(const api::Session& session, const std::string& service, const std::string& base_url,
           const char* default_url) {
  const Status answered = api::probe_get(session, base_url);
  if (answered) {
    print_ok(service + " API reachable (" + base_url + ")");
    return true;
  }
  print_error("Cannot reach " + service + " API: " + answered.error());
  print_hint(std::string("Check network. The API is at ") + default_url);
  return false;
}

}  // namespace

Status cmd::Health::run(const api::Session& session) const {
  const std::string halvane = api::halvane_base_url(session.environment);
  const std::string tamsel = api::tamsel_base_url(session.environment);
  unsigned unreachable = 0;
  if (!probe(session, "Halvane", halvane, api::kDefaultHalvaneUrl)) ++unreachable;
  if (!probe(session, "Tamsel", tamsel, api::kDefaultTamselUrl)) ++unreachable;
  if (unreachable == 0) return {};
  return fail(std::to_string(unreachable) + " API(s) unreachable");
}

}  // namespace ostrel
