/*
 * Looks for a node named "molecule_anchor" in the JSON chunk at the start of a GLB. `GlbHead`
 * collects just enough of a file arriving in pieces for that check: the 20-byte header first, then
 * as many bytes as the chunk length in it announces.
 */
#include "commands/import/glb_anchor.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "json/reader.hpp"
#include "util/huge_pages.hpp"

namespace ostrel {
namespace {

// magic, version, total length, first chunk's length and type: four bytes each.
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kChunkLengthOffset = 12;

// Goes through `unsigned char` so that bytes from 0x80 up are not sign-extended into the higher
// bits. Bytes 10 01 00 00 (hex) give 0x110, which is 272. The caller must make sure four bytes
// exist at `offset`.
std::uint32_t read_u32_le(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + k])) << (8 * k);
  }
  return value;
}

bool has_glb_magic(std::string_view bytes) { return bytes.substr(0, 4) == "glTF"; }

}  // namespace

bool glb_has_molecule_anchor(std::string_view bytes) {
  if (bytes.size() < kHeaderSize) return false;
  if (!has_glb_magic(bytes)) return false;
  // Held in 64 bits so that adding the header size cannot wrap, even for a length of 0xFFFFFFFF.
  const std::uint64_t chunk_length = read_u32_le(bytes, kChunkLengthOffset);
  if (kHeaderSize + chunk_length > bytes.size()) return false;

  const auto document = json::parse(bytes.substr(kHeaderSize, chunk_length));
  if (!document) return false;
  const auto nodes = json::get_array(*document, "nodes");
  if (!nodes) return false;
  for (const json::Node node : *nodes) {
    const auto name = json::get_string(node, "name");
    if (name && *name == "molecule_anchor") return true;
  }
  return false;
}

std::uint64_t GlbHead::wanted() const {
  // Without the magic the goal stays at 20 bytes, so a file of another kind is not kept further.
  if (kept_.size() < kHeaderSize || !has_glb_magic(kept_)) return kHeaderSize;
  return kHeaderSize + read_u32_le(kept_, kChunkLengthOffset);
}

void GlbHead::append(std::string_view piece) noexcept {
  // Counted before anything can return, so the size covers dropped bytes too.
  size_ += piece.size();
  if (out_of_memory_) return;
  try {
    // The header tells how much more to keep once it is complete, so take it in two steps.
    while (!piece.empty() && kept_.size() < wanted()) {
      // With a chunk length of 272, a first piece of 1000 bytes is taken as 20, then 272 once
      // `wanted()` has risen to 292; the other 708 are only counted.
      const auto take =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), wanted() - kept_.size()));
      reserve_with_huge_pages(kept_, kept_.size() + take);
      kept_.append(piece.substr(0, take));
      piece.remove_prefix(take);
    }
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error past max_size()
    out_of_memory_ = true;
    std::string().swap(kept_);
  }
}

}  // namespace ostrel
