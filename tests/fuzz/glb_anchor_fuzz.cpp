// The GLB inspector on any bytes: an answer, never a crash, and the same answer when everything
// after the first chunk is cut off (only the header and that chunk may matter). The head a
// download keeps, fed the same bytes in pieces, must give that answer too.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "glb/anchor.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool anchored = ostrel::glb_has_molecule_anchor(bytes);

  // Piece sizes from 1 to 64, taken from the last byte so the fuzzer can steer them.
  const std::size_t piece = size == 0 ? 1 : 1 + data[size - 1] % 64;
  ostrel::GlbHead head;
  for (std::size_t at = 0; at < size; at += piece) head.append(bytes.substr(at, piece));
  ostrel::fuzz::check(head.size() == size, "the head miscounted the bytes", bytes);
  ostrel::fuzz::check(bytes.starts_with(head.kept()), "the head kept other bytes", bytes);
  ostrel::fuzz::check(ostrel::glb_has_molecule_anchor(head.kept()) == anchored,
                      "the kept head answers differently", bytes);
  if (size < 20) {
    ostrel::fuzz::check(!anchored, "anchor found in bytes shorter than the header", bytes);
    return 0;
  }
  std::uint64_t chunk_length = 0;
  for (std::size_t k = 0; k < 4; ++k) chunk_length |= std::uint64_t{data[12 + k]} << (8 * k);
  if (20 + chunk_length < size) {
    ostrel::fuzz::check(
        ostrel::glb_has_molecule_anchor(bytes.substr(0, 20 + chunk_length)) == anchored,
        "bytes after the first chunk change the answer", bytes);
  }
  return 0;
}
