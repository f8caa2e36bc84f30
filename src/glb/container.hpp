#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// The binary glTF container: a 20-byte header (magic, version, total length, and the first
// chunk's length and type, four little-endian bytes each) followed by the chunks.
namespace ostrel::glb {

inline constexpr std::size_t kHeaderSize = 20;

/// The type of a JSON chunk ("JSON" read as a little-endian number).
inline constexpr std::uint32_t kJsonChunkType = 0x4E4F534A;

/// The largest JSON chunk that is read. A converted part takes about 700 bytes of it, so this
/// holds an assembly of some 90 000 parts.
inline constexpr std::size_t kMaxJsonChunk = std::size_t{64} << 20;

/// The fields of the header; none of them checked.
struct Header {
  std::uint32_t version = 0;
  std::uint32_t length = 0;
  std::uint32_t chunk_length = 0;
  std::uint32_t chunk_type = 0;
};

/// The header at the start of the bytes; nothing when there are fewer than kHeaderSize of them
/// or they do not start with the magic.
std::optional<Header> read_header(std::string_view bytes);

}  // namespace ostrel::glb
