#pragma once

#include "api/halvane.hpp"
#include "api/session.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

// The optimisation requests as the commands that queue them report them: `optimize`,
// `optimize-fusion`, and `create` after its upload.
namespace ostrel::api {

/// Queues the KiCad 3D optimisation of an uploaded GLB; prints the job line on success.
Status queue_optimization(const Session& session, Console& console,
                          const halvane::OptimizationJob& job);

/// Queues the Fusion USDZ→GLB optimisation; prints the job line on success.
Status queue_fusion_optimization(const Session& session, Console& console,
                                 const halvane::FusionJob& job);

}  // namespace ostrel::api
