/*
 * Passes the parsed options on to the API's queue calls and returns their status unchanged.
 */
#include "commands/optimize.hpp"

#include "api/optimization.hpp"
#include "console/console.hpp"

namespace ostrel {

Status cmd::Optimize::run(const api::Session& session, Console& console) const {
  return api::queue_optimization(session, console, {owner, name, version, glb});
}

Status cmd::OptimizeFusion::run(const api::Session& session, Console& console) const {
  // The values are matched by position, so their order matters.
  return api::queue_fusion_optimization(session, console,
                                        {owner, name, version, usdz, f3d, brd, silk_top});
}

}  // namespace ostrel
