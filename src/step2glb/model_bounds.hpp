#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <Interface_Graph.hxx>

#include "util/result.hpp"

// Bounds on how a parsed STEP file is put together, looked at before OpenCASCADE builds its
// shapes. The reader builds an assembly, and a shape made of shapes (a mapped item of a
// representation holding mapped items, a boolean of booleans), by recursion, and its memory
// grows with the square of the nesting; the glTF writer visits every placement of every part, so
// a file of a few lines that uses each level twice (2^30 placements in 30 levels) would keep it
// busy for days.
namespace ostrel::step2glb {

/// The deepest assembly nesting the converter builds, in levels below the top assembly.
inline constexpr std::size_t kDeepestAssembly = 4'000;
/// The most nodes the written scene may have: every placement of an assembly or part at every
/// level, as the writer visits them.
inline constexpr std::uint64_t kMostPlacements = 250'000;
/// The longest chain of entities each referring to the next.
inline constexpr std::size_t kLongestReferenceChain = 1'000;

/// The most faces one edge, or one edge loop, bounds. A closed solid's edge bounds two faces; the
/// shape healing that builds faces from their edges grows with the square of the faces an edge
/// bounds (1,500 faces sharing one loop of four edges kept it busy for minutes).
inline constexpr std::size_t kMostFacesPerEdge = 16;

/// Walks the parsed model behind `graph` without recursion and fails when its assemblies (the
/// next-assembly-usage relations between product definitions) are nested deeper than
/// kDeepestAssembly, place more than kMostPlacements parts and assemblies or contain
/// themselves, when an edge or an edge loop bounds more than kMostFacesPerEdge faces, or when a
/// chain of references is longer than kLongestReferenceChain. `name` is
/// the STEP file's name for the messages.
Status check_model_bounds(const Interface_Graph& graph, const std::string& name);

}  // namespace ostrel::step2glb
