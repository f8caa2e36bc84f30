/*
 * Declares the two commands that queue optimisation work, one for KiCad and one for Fusion
 * molecules. Each struct is both the target of parsing and the handler: its declaration binds
 * every option to a member, and `run` reads those members. The files themselves are named, not
 * sent, since they were uploaded earlier.
 */
#pragma once

#include <optional>
#include <string>

#include "api/session.hpp"
#include "argparse/binding.hpp"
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
  // The name the file was uploaded under, as the help text says, not a path to open.
  std::string glb;

  static argparse::BoundCommand<Optimize> declaration() {
    using argparse::option;
    return {"Queue KiCad molecule for 3D optimization",
            {
                option(&Optimize::owner, "owner", "OWNER"),
                option(&Optimize::name, "name", "NAME"),
                option(&Optimize::version, "version", "VERSION"),
                option(&Optimize::glb, "glb", "GLB", "GLB filename that was uploaded"),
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
  // The three source files are optional: one that was not given reaches `run` as no value instead
  // of an empty string.
  std::optional<std::string> usdz;
  std::optional<std::string> f3d;
  std::optional<std::string> brd;
  // A plain string, unlike the sources above, so it has no separate state for "not given".
  std::string silk_top;

  static argparse::BoundCommand<OptimizeFusion> declaration() {
    using argparse::option;
    return {"Queue Fusion molecule for USDZ→GLB optimization",
            {
                option(&OptimizeFusion::owner, "owner", "OWNER"),
                option(&OptimizeFusion::name, "name", "NAME"),
                option(&OptimizeFusion::version, "version", "VERSION"),
                option(&OptimizeFusion::usdz, "usdz", "USDZ"),
                option(&OptimizeFusion::f3d, "f3d", "F3D"),
                option(&OptimizeFusion::brd, "brd", "BRD"),
                option(&OptimizeFusion::silk_top, "silk-top", "silk-top"),
            },
            {"ostrel-molecule optimize-fusion --owner lab --name Enc --version v1 --usdz "
             "enc.usdz --silk-top top.png"}};
  }

  Status run(const api::Session& session, Console& console) const;
};

}  // namespace cmd

}  // namespace ostrel
