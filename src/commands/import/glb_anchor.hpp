#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

/// True when the bytes are a binary glTF whose first chunk is one JSON object with a "nodes"
/// array holding an object named exactly "molecule_anchor". Only the 20-byte header and the
/// first chunk are read; the version, total length and chunk type fields are not checked.
bool glb_has_molecule_anchor(std::string_view bytes);

/// A GLB arriving in pieces: keeps only what glb_has_molecule_anchor reads — the header and the
/// first chunk, as far as they arrive — and counts every byte.
/// glb_has_molecule_anchor(kept()) answers as it would for the whole file.
class GlbHead {
 public:
  void append(std::string_view piece);
  std::string_view kept() const { return kept_; }
  std::uint64_t size() const { return size_; }

 private:
  std::uint64_t wanted() const;

  std::string kept_;
  std::uint64_t size_ = 0;
};

}  // namespace ostrel
