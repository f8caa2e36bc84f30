#pragma once

#include <cstdint>
#include <string>

#include <TDocStd_Document.hxx>

#include "util/result.hpp"

// Meshing the parts of a document with a tolerance that follows each part's size, within a budget
// of triangles. A fixed tolerance makes the work grow with the square of a part's size (a sphere
// 10 m across took minutes and gigabytes at 0.1 mm); relative to the part, a large part gets as
// many triangles as a small one.
namespace ostrel::step2glb {

/// The finest linear deflection, in the model's length unit (usually millimetres): parts whose
/// bounding box has a diagonal up to kFinestDeflection / kRelativeDeflection (100 mm) mesh with it.
inline constexpr double kFinestDeflection = 0.1;
/// The linear deflection of a larger part as a share of its bounding box's diagonal.
inline constexpr double kRelativeDeflection = 0.001;
/// The angular deflection, in radians.
inline constexpr double kAngularDeflection = 0.5;
/// The most triangles a model may mesh into, counting each part once however often it is placed.
inline constexpr std::uint64_t kTriangleBudget = 5'000'000;

/// The linear deflection for a part whose bounding box has this diagonal.
double linear_deflection(double diagonal);

/// Meshes every part of `document` once, each with its own deflection, faces in parallel. The
/// triangles are estimated first from the analytic surfaces (planes, cylinders, cones, spheres,
/// tori), and a model estimated past kTriangleBudget is refused before it is meshed; after
/// meshing the triangles are counted and a model past the budget is refused. Fails with "no
/// surface to mesh in the file" when no face got a mesh, and stops early once memory runs out
/// (the caller tells that apart). `name` is the STEP file's name for the messages.
Status mesh_parts(const Handle(TDocStd_Document) & document, const std::string& name);

}  // namespace ostrel::step2glb
