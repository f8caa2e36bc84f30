#pragma once

#include <string_view>

namespace ostrel {

/// True when the bytes are a binary glTF whose first chunk is one JSON object with a "nodes"
/// array holding an object named exactly "molecule_anchor". Only the 20-byte header and the
/// first chunk are read; the version, total length and chunk type fields are not checked.
bool glb_has_molecule_anchor(std::string_view bytes);

}  // namespace ostrel
