#include "commands/optimize.hpp"

#include "api/halvane.hpp"
#include "console/console.hpp"

namespace ostrel {

Status queue_optimization(const api::Session& session, Console& console, const std::string& owner,
                          const std::string& name, const std::string& version,
                          const std::string& glb) {
  auto answer = api::halvane::queue_optimization(session, owner, name, version, glb);
  if (!answer) return fail(answer.error());
  console.ok("Optimization queued for \"" + name + "\" " + version + " (job " +
             api::halvane::job_id(*answer) + ")");
  return {};
}

Status queue_fusion_optimization(const api::Session& session, Console& console,
                                 const std::string& owner, const std::string& name,
                                 const std::string& version, const std::optional<std::string>& usdz,
                                 const std::optional<std::string>& f3d,
                                 const std::optional<std::string>& brd,
                                 const std::string& silk_top) {
  auto answer = api::halvane::queue_fusion_optimization(session, owner, name, version, usdz, f3d,
                                                        brd, silk_top);
  if (!answer) return fail(answer.error());
  console.ok("Fusion optimization queued for \"" + name + "\" " + version + " (job " +
             api::halvane::job_id(*answer) + ")");
  return {};
}

}  // namespace ostrel
