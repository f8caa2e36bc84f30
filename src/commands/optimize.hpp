#pragma once

#include <optional>
#include <string>

#include "api/session.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel {

/// Queues the KiCad 3D optimisation of an uploaded GLB; prints the job line on success.
Status queue_optimization(const api::Session& session, Console& console, const std::string& owner,
                          const std::string& name, const std::string& version,
                          const std::string& glb);

/// Queues the Fusion USDZ→GLB optimisation; prints the job line on success.
Status queue_fusion_optimization(const api::Session& session, Console& console,
                                 const std::string& owner, const std::string& name,
                                 const std::string& version, const std::optional<std::string>& usdz,
                                 const std::optional<std::string>& f3d,
                                 const std::optional<std::string>& brd,
                                 const std::string& silk_top);

}  // namespace ostrel
