#include "commands/list.hpp"

#include "api/endpoints.hpp"
#include "api/request.hpp"
#include "json/writer.hpp"
#include "status.hpp"

namespace ostrel {

Status cmd::List::run(const api::Session& session) const {
  auto answer =
      api::api_get_json(session, api::tamsel_base_url(session.environment) + "/molecules");
  if (!answer) return fail(answer.error());
  const auto molecules = json::Node(*answer).as_array();
  if (!molecules || molecules->empty()) {
    print_ok("0 molecule(s)");
    return {};
  }
  print_ok(std::to_string(molecules->size()) + " molecule(s)");
  // The text goes out in large pieces as it is written, never whole. DEL and C1 characters in
  // the service's strings would reach the terminal raw: they are written as \u escapes.
  const auto written =
      json::write_pretty(*answer, print_plain, json::Escapes::json_and_terminal_controls);
  if (!written) return written;
  print_plain("\n");
  return {};
}

}  // namespace ostrel
