#include "commands/optimize.hpp"

#include "api/halvane.hpp"
#include "console/console.hpp"

namespace ostrel {

Status queue_optimization(const api::Session& session, Console& console,
                          const api::halvane::OptimizationJob& job) {
  auto answer = api::halvane::queue_optimization(session, job);
  if (!answer) return fail(answer.error());
  console.ok("Optimization queued for \"" + job.name + "\" " + job.version + " (job " +
             api::halvane::job_id(*answer) + ")");
  return {};
}

Status queue_fusion_optimization(const api::Session& session, Console& console,
                                 const api::halvane::FusionJob& job) {
  auto answer = api::halvane::queue_fusion_optimization(session, job);
  if (!answer) return fail(answer.error());
  console.ok("Fusion optimization queued for \"" + job.name + "\" " + job.version + " (job " +
             api::halvane::job_id(*answer) + ")");
  return {};
}

Status cmd::Optimize::run(const api::Session& session, Console& console) const {
  return queue_optimization(session, console, {owner, name, version, glb});
}

Status cmd::OptimizeFusion::run(const api::Session& session, Console& console) const {
  return queue_fusion_optimization(session, console,
                                   {owner, name, version, usdz, f3d, brd, silk_top});
}

}  // namespace ostrel
