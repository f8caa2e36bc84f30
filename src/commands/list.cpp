#include "commands/list.hpp"

#include "api/endpoints.hpp"
#include "api/request.hpp"
#include "console/console.hpp"
#include "json/writer.hpp"

namespace ostrel {

Status cmd::List::run(const api::Session& session, Console& console) const {
  auto answer =
      api::api_get_json(session, api::tamsel_base_url(session.environment) + "/molecules");
  if (!answer) return fail(answer.error());
  const auto molecules = json::Node(*answer).as_array();
  if (!molecules || molecules->empty()) {
    console.ok("0 molecule(s)");
    return {};
  }
  console.ok(std::to_string(molecules->size()) + " molecule(s)");
  // The text goes out in large pieces as it is written, never whole. DEL and C1 characters in
  // the service's strings would reach the terminal raw: they are written as \u escapes.
  const auto written = json::write_pretty(
      *answer, [&console](std::string_view text) { console.plain(text); },
      json::Escapes::json_and_terminal_controls);
  if (!written) return written;
  console.plain("\n");
  return {};
}

}  // namespace ostrel
