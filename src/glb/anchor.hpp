#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

/// True when the bytes are a binary glTF whose first chunk is one JSON object with a "nodes"
/// array holding an object named exactly "molecule_anchor". Only the 20-byte header and the
/// first chunk are read; the version, total length and chunk type fields are not checked. A first
/// chunk longer than glb::kMaxJsonChunk is not read: the answer is false.
bool glb_has_molecule_anchor(std::string_view bytes);

/// A GLB arriving in pieces: keeps only what glb_has_molecule_anchor reads — the header and the
/// first chunk, as far as they arrive, and no more than the header when the chunk is longer than
/// glb::kMaxJsonChunk — and counts every byte.
/// glb_has_molecule_anchor(kept()) answers as it would for the whole file.
class GlbHead {
 public:
  /// Never throws, so that it can be fed from inside a transfer callback. The kept bytes grow
  /// with what arrives, whatever length the header claims; when memory for them runs out,
  /// nothing more is kept, out_of_memory() turns true and kept() is empty.
  void append(std::string_view piece) noexcept;
  std::string_view kept() const { return kept_; }
  std::uint64_t size() const { return size_; }
  bool out_of_memory() const { return out_of_memory_; }

 private:
  std::uint64_t wanted() const;

  std::string kept_;
  std::uint64_t size_ = 0;
  bool out_of_memory_ = false;
};

}  // namespace ostrel
