#include "commands/delete.hpp"

#include "api/halvane.hpp"
#include "status.hpp"

namespace ostrel {

Status cmd::Delete::run(const api::Session& session) const {
  auto answer = api::halvane::delete_molecule(session, owner, name);
  if (!answer) return fail(answer.error());
  print_ok("Deleted molecule \"" + name + "\" owned by " + owner);
  return {};
}

}  // namespace ostrel
