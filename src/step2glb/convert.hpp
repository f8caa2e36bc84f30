#pragma once

#include <filesystem>

#include "util/result.hpp"

// STEP → binary glTF on OpenCASCADE: read the STEP file into an XCAF document with its names
// and colours, mesh its parts, and write the document's tree of parts as a GLB in metres with
// Y up, as glTF wants.
namespace ostrel::step2glb {

/// Converts `step` into a GLB at `glb`. The output path is looked at before anything is read: it
/// must be absent or a regular file. The STEP file must be a regular file, whose entity numbers
/// and assembly structure are checked before its shapes are built. The GLB is written in a
/// private folder beside `glb` and renamed into place, so that `glb` is either untouched or
/// complete. Fails with one line that names the file and says what went wrong; running out of
/// memory fails as "out of memory while <step> <file>" whatever OpenCASCADE made of it. Runs
/// deep recursion of OpenCASCADE's, so it belongs on a large stack (large_stack.hpp).
Status convert(const std::filesystem::path& step, const std::filesystem::path& glb);

}  // namespace ostrel::step2glb
