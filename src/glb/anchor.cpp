/*
 * Looks for one named node in a GLB, and holds back just enough of an arriving file to do so.
 * GlbHead feeds on transfer pieces and asks read_header, through wanted(), how much to keep.
 * glb_has_molecule_anchor then parses that prefix.
 */
#include "glb/anchor.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

#include "glb/container.hpp"
#include "json/reader.hpp"
#include "util/huge_pages.hpp"

namespace ostrel {

bool glb_has_molecule_anchor(std::string_view bytes) {
  const std::optional<glb::Header> header = glb::read_header(bytes);
  if (!header || header->chunk_length > glb::kMaxJsonChunk) return false;
  // A chunk cut short counts as no anchor. The sum is made in 64 bits, so a large claimed length
  // cannot wrap.
  if (glb::kHeaderSize + std::uint64_t{header->chunk_length} > bytes.size()) return false;

  const auto document = json::parse(bytes.substr(glb::kHeaderSize, header->chunk_length));
  if (!document) return false;
  const auto nodes = json::get_array(*document, "nodes");
  if (!nodes) return false;
  for (const json::Node node : *nodes) {
    const auto name = json::get_string(node, "name");
    if (name && *name == "molecule_anchor") return true;
  }
  return false;
}

// Stays at 20 until the header is complete. With a chunk length of 700 it then becomes 720, which
// is why append asks again on each round.
std::uint64_t GlbHead::wanted() const {
  const std::optional<glb::Header> header = glb::read_header(kept_);
  if (!header || header->chunk_length > glb::kMaxJsonChunk) return glb::kHeaderSize;
  return glb::kHeaderSize + std::uint64_t{header->chunk_length};
}

void GlbHead::append(std::string_view piece) noexcept {
  size_ += piece.size();
  if (out_of_memory_) return;
  try {
    // The header tells how much more to keep once it is complete, so take it in two steps.
    while (!piece.empty() && kept_.size() < wanted()) {
      const auto take =
          static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), wanted() - kept_.size()));
      reserve_with_huge_pages(kept_, kept_.size() + take);
      kept_.append(piece.substr(0, take));
      piece.remove_prefix(take);
    }
  } catch (const std::exception&) {  // std::bad_alloc, or std::length_error past max_size()
    out_of_memory_ = true;
    // Swapping with an empty string gives the memory back, which clear() need not do.
    std::string().swap(kept_);
  }
}

}  // namespace ostrel
