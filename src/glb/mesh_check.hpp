#pragma once

#include "glb/container.hpp"
#include "util/result.hpp"

// Whether a file that a converter wrote is a GLB worth uploading: a model with geometry in it,
// not an empty scene, a truncated file or something else altogether.
namespace ostrel::glb {

/// Checks the open regular file: a binary glTF of version 2 whose header length is the file's
/// size, whose first chunk is JSON that fits inside it, at most kMaxJsonChunk bytes long, and
/// parses, and which has a mesh primitive whose POSITION attribute names an accessor of at least
/// one element. Only the header and the JSON chunk are read. The failure says what is wrong,
/// e.g. "no mesh primitive with positions", "not a binary glTF (it does not start with
/// \"glTF\")", "out of memory", or the operating system's text for a failed read.
Status check_mesh_file(int fd);

}  // namespace ostrel::glb
