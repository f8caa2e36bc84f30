/*
 * Decodes the leading GLB header fields without judging them, so callers must check lengths before
 * relying on them.
 */
#include "glb/container.hpp"

namespace ostrel::glb {
namespace {

std::uint32_t read_u32_le(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    // The unsigned char step stops bytes from 0x80 up from sign-extending into the higher bits.
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + k])) << (8 * k);
  }
  return value;
}

}  // namespace

std::optional<Header> read_header(std::string_view bytes) {
  if (bytes.size() < kHeaderSize || bytes.substr(0, 4) != "glTF") return std::nullopt;
  return Header{read_u32_le(bytes, 4), read_u32_le(bytes, 8), read_u32_le(bytes, 12),
                read_u32_le(bytes, 16)};
}

}  // namespace ostrel::glb
