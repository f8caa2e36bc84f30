/*
 * Queues an optimization job through the halvane calls and, once an answer is back, prints a line
 * with the job's name, version and the id taken from that answer. When the call fails, its error
 * is returned and no line is printed.
 */
#include "api/optimization.hpp"

namespace ostrel::api {

Status queue_optimization(const Session& session, Console& console,
                          const halvane::OptimizationJob& job) {
  auto answer = halvane::queue_optimization(session, job);
  if (!answer) return fail(answer.error());
  console.ok("Optimization queued for \"" + job.name + "\" " + job.version + " (job " +
             halvane::job_id(*answer) + ")");
  return {};
}

Status queue_fusion_optimization(const Session& session, Console& console,
                                 const halvane::FusionJob& job) {
  auto answer = halvane::queue_fusion_optimization(session, job);
  if (!answer) return fail(answer.error());
  console.ok("Fusion optimization queued for \"" + job.name + "\" " + job.version + " (job " +
             halvane::job_id(*answer) + ")");
  return {};
}

}  // namespace ostrel::api
