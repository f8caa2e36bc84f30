/*
 * Asks the service to delete the molecule at once, with no confirmation prompt, and passes a
 * failure on to the caller.
 */
#include "commands/delete.hpp"

#include "api/halvane.hpp"
#include "console/console.hpp"

namespace ostrel {

Status cmd::Delete::run(const api::Session& session, Console& console) const {
  auto answer = api::halvane::delete_molecule(session, owner, name);
  if (!answer) return fail(answer.error());
  console.ok("Deleted molecule \"" + name + "\" owned by " + owner);
  return {};
}

}  // namespace ostrel
