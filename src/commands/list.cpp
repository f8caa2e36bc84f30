#include "commands/list.hpp"

#include "api/endpoints.hpp"
#include "api/request.hpp"
#include "json/writer.hpp"
#include "status.hpp"

namespace ostrel {

Status run_list(const api::Session& session) {
  auto answer =
      api::api_get_json(session, api::tamsel_base_url(session.environment) + "/molecules");
  if (!answer) return fail(answer.error());
  const json::Array* molecules = answer->as_array();
  if (molecules == nullptr || molecules->empty()) {
    print_ok("0 molecule(s)");
    return {};
  }
  print_ok(std::to_string(molecules->size()) + " molecule(s)");
  print_plain(json::write_pretty(*answer) + "\n");
  return {};
}

}  // namespace ostrel
