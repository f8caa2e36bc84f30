#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// Binary glTF files as the unit tests build them: well-formed, or broken field by field.
namespace ostrel::test {

/// The four bytes of `v`, least significant first.
inline std::string u32_le(std::uint32_t v) {
  std::string out(4, '\0');
  for (int k = 0; k < 4; ++k) out[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
  return out;
}

/// A GLB's header and first chunk, each field as given; the lengths are the real ones unless set.
struct Glb {
  std::string magic = "glTF";
  std::uint32_t version = 2;
  std::optional<std::uint32_t> total_length{};  // the real length when unset
  std::string chunk{};                          // the first chunk's content, as it is
  std::optional<std::uint32_t> chunk_length{};  // chunk.size() when unset
  std::string chunk_type = "JSON";
  std::string after{};  // bytes after the first chunk

  std::string bytes() const {
    const auto total = static_cast<std::uint32_t>(20 + chunk.size() + after.size());
    return magic + u32_le(version) + u32_le(total_length.value_or(total)) +
           u32_le(chunk_length.value_or(static_cast<std::uint32_t>(chunk.size()))) + chunk_type +
           chunk + after;
  }
};

/// A well-formed GLB whose one chunk is `json`, padded with spaces as the format asks.
inline std::string glb_with(std::string json) {
  json.resize((json.size() + 3) / 4 * 4, ' ');
  return Glb{.chunk = std::move(json)}.bytes();
}

}  // namespace ostrel::test
