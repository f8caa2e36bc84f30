#include "commands/delete.hpp"

#include "api/endpoints.hpp"
#include "api/path_segment.hpp"
#include "api/request.hpp"
#include "status.hpp"

namespace ostrel {

Status run_delete(const std::string& owner, const std::string& name) {
  // Owner and name are values, each kept to one path segment of the molecule's address.
  auto owner_segment = api::path_segment("owner", owner);
  if (!owner_segment) return fail(owner_segment.error());
  auto name_segment = api::path_segment("name", name);
  if (!name_segment) return fail(name_segment.error());

  const std::string url =
      api::halvane_base_url() + "/api/molecules/" + *owner_segment + "/" + *name_segment;
  auto answer = api::api_delete(url);
  if (!answer) return fail(answer.error());
  print_ok("Deleted molecule \"" + name + "\" owned by " + owner);
  return {};
}

}  // namespace ostrel
