#pragma once

#include <optional>
#include <string>

#include "api/session.hpp"
#include "argparse/binding.hpp"
#include "cli/rows.hpp"
#include "console/console.hpp"
#include "util/result.hpp"

namespace ostrel {

namespace cmd {

/// `optimize`: queues the KiCad optimisation of a GLB uploaded before.
struct Optimize {
  static constexpr const char* kName = "optimize";

  std::string owner;
  std::string name;
  std::string version;
  std::string glb;

  static argparse::BoundCommand<Optimize> declaration() {
    using namespace cli;
    return {"Queue KiCad molecule for 3D optimization",
            {
                text_option(&Optimize::owner, id::kOwner, "OWNER", kRequired),
                text_option(&Optimize::name, id::kName, "NAME", kRequired),
                text_option(&Optimize::version, id::kVersion, "VERSION", kRequired),
                text_option(&Optimize::glb, id::kGlb, "GLB", kRequired,
                            "GLB filename that was uploaded"),
            },
            {"ostrel-molecule optimize --owner lab --name Board --version v1 --glb board.glb"}};
  }

  Status run(const api::Session& session, Console& console) const;
};

/// `optimize-fusion`: queues the Fusion optimisation of files uploaded before.
struct OptimizeFusion {
  static constexpr const char* kName = "optimize-fusion";

  std::string owner;
  std::string name;
  std::string version;
  std::optional<std::string> usdz;
  std::optional<std::string> f3d;
  std::optional<std::string> brd;
  std::string silk_top;

  static argparse::BoundCommand<OptimizeFusion> declaration() {
    using namespace cli;
    return {
        "Queue Fusion molecule for USDZ→GLB optimization",
        {
            text_option(&OptimizeFusion::owner, id::kOwner, "OWNER", kRequired),
            text_option(&OptimizeFusion::name, id::kName, "NAME", kRequired),
            text_option(&OptimizeFusion::version, id::kVersion, "VERSION", kRequired),
            text_option(&OptimizeFusion::usdz, id::kUsdz, "USDZ", kOptional),
            text_option(&OptimizeFusion::f3d, id::kF3d, "F3D", kOptional),
            text_option(&OptimizeFusion::brd, id::kBrd, "BRD", kOptional),
            text_option(&OptimizeFusion::silk_top, id::kSilkTop, id::kSilkTop.text(), kRequired),
        },
        {"ostrel-molecule optimize-fusion --owner lab --name Enc --version v1 --usdz "
         "enc.usdz --silk-top top.png"}};
  }

  Status run(const api::Session& session, Console& console) const;
};

}  // namespace cmd

}  // namespace ostrel
