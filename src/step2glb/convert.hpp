#pragma once

#include <filesystem>

#include "util/result.hpp"

// STEP → binary glTF on OpenCASCADE: read the STEP file into an XCAF document with its names
// and colours, mesh its shapes, and write the document's tree of parts as a GLB in metres with
// Y up, as glTF wants.
namespace ostrel::step2glb {

/// Linear deflection of the mesh in the model's length unit (usually millimetres), and its
/// angular deflection in radians.
inline constexpr double kLinearDeflection = 0.1;
inline constexpr double kAngularDeflection = 0.5;

/// Converts `step` into a GLB at `glb`, written to a new file in a private folder beside it and
/// renamed into place, so that `glb` is either untouched or complete. Fails with one line that
/// names the file and says what went wrong; out of memory fails as "out of memory".
Status convert(const std::filesystem::path& step, const std::filesystem::path& glb);

}  // namespace ostrel::step2glb
