#pragma once

#include <string>

// What `ostrel-step2glb --help` and `--version` print, with the bounds the converter keeps taken
// from the constants that set them.
namespace ostrel::step2glb {

inline constexpr const char* kUsage = "usage: ostrel-step2glb IN.step OUT.glb";

std::string help_text();

/// The converter's version (the project's) and OpenCASCADE's, a line each.
std::string version_text();

}  // namespace ostrel::step2glb
