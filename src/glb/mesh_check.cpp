/*
 * Judges an open GLB in stages and stops at the first fault with a text that names it. The header
 * is read and checked against the file's size before the JSON chunk is touched, so the claimed
 * chunk length is known to fit both the file and the limit before it sizes a read. The parsed JSON
 * is then followed from mesh to primitive to POSITION accessor.
 */
#include "glb/mesh_check.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "glb/container.hpp"
#include "json/reader.hpp"
#include "util/file.hpp"

namespace ostrel::glb {
namespace {

// Reads up to `size` bytes from `offset` on, fewer only at the end of the file. The buffer grows
// with what is read, not with what was asked for.
Result<std::string> read_at(int fd, std::uint64_t offset, std::size_t size) {
  try {
    std::string bytes;
    char piece[65536];
    while (bytes.size() < size) {
      const std::size_t want = std::min(sizeof piece, size - bytes.size());
      // pread takes an absolute offset and leaves the descriptor's own position alone, so the
      // caller's position does not matter. The bytes gathered so far give the next offset, which
      // lets a short read simply continue.
      const ssize_t got = ::pread(fd, piece, want, static_cast<off_t>(offset + bytes.size()));
      if (got == 0) break;
      if (got < 0) {
        // A signal that interrupts the read is no failure; the same range is asked for again.
        if (errno == EINTR) continue;
        return fail(os_error_text(errno));
      }
      bytes.append(piece, static_cast<std::size_t>(got));
    }
    return bytes;
  } catch (const std::bad_alloc&) {
    return fail("out of memory");
  } catch (const std::length_error&) {
    return fail("out of memory");
  }
}

Status check_header(const Header& header, std::uint64_t file_size) {
  if (header.version != 2) {
    return fail("binary glTF version " + std::to_string(header.version) + ", not 2");
  }
  if (header.length != file_size) {
    return fail("its header gives a length of " + std::to_string(header.length) +
                " bytes, the file has " + std::to_string(file_size));
  }
  // The length is tested against the header size first, because the unsigned subtraction would
  // wrap below 20. With a length of 100, a chunk of 80 passes and one of 81 fails.
  if (header.length < kHeaderSize || header.chunk_length > header.length - kHeaderSize) {
    return fail("its first chunk of " + std::to_string(header.chunk_length) +
                " bytes runs past the end of the file");
  }
  if (header.chunk_type != kJsonChunkType) return fail("its first chunk is not JSON");
  if (header.chunk_length > kMaxJsonChunk) {
    return fail("its JSON chunk of " + std::to_string(header.chunk_length) +
                " bytes is larger than the " + std::to_string(kMaxJsonChunk >> 20) +
                " MiB that are read of it");
  }
  return {};
}

// Whether the accessor at `index` holds at least one element.
bool names_filled_accessor(json::Node gltf, json::Node index) {
  const std::optional<std::uint64_t> at = index.as_uint64();
  const std::optional<json::ArrayView> accessors = json::get_array(gltf, "accessors");
  if (!at || !accessors) return false;
  std::uint64_t k = 0;
  for (const json::Node accessor : *accessors) {
    // The view is walked in order until the counter meets the index: for index 2, two accessors
    // are skipped and the third decides. An index past the end falls through to false.
    if (k++ != *at) continue;
    const std::optional<json::Node> count = accessor.find("count");
    const std::optional<std::uint64_t> elements = count ? count->as_uint64() : std::nullopt;
    return elements && *elements > 0;
  }
  return false;
}

// One usable primitive is enough. A mesh without primitives, or a primitive without a filled
// POSITION accessor, is passed over rather than failing the file.
bool has_positioned_primitive(json::Node gltf) {
  const std::optional<json::ArrayView> meshes = json::get_array(gltf, "meshes");
  if (!meshes) return false;
  for (const json::Node mesh : *meshes) {
    const std::optional<json::ArrayView> primitives = json::get_array(mesh, "primitives");
    if (!primitives) continue;
    for (const json::Node primitive : *primitives) {
      const std::optional<json::Node> attributes = json::get_object(primitive, "attributes");
      const std::optional<json::Node> position =
          attributes ? attributes->find("POSITION") : std::nullopt;
      if (position && names_filled_accessor(gltf, *position)) return true;
    }
  }
  return false;
}

}  // namespace

Status check_mesh_file(int fd) {
  struct stat info = {};
  if (::fstat(fd, &info) != 0) return fail(os_error_text(errno));
  const auto file_size = static_cast<std::uint64_t>(info.st_size);
  const Result<std::string> head = read_at(fd, 0, kHeaderSize);
  if (!head) return fail(head.error());
  // Testing the magic before read_header keeps the two messages apart: once it matches,
  // read_header can fail only because there are fewer than 20 bytes.
  if (!head->starts_with("glTF")) {
    return fail("not a binary glTF (it does not start with \"glTF\")");
  }
  const std::optional<Header> header = read_header(*head);
  if (!header) {
    return fail("not a binary glTF (" + std::to_string(head->size()) +
                " bytes, shorter than its header)");
  }
  if (Status sane = check_header(*header, file_size); !sane) return sane;

  Result<std::string> text = read_at(fd, kHeaderSize, header->chunk_length);
  if (!text) return fail(text.error());
  // The header was checked against the size fstat gave, but the file can shrink before this read.
  if (text->size() < header->chunk_length) return fail("the file ends inside its JSON chunk");
  const auto document = json::parse_owned(std::move(*text));
  if (!document) return fail("its JSON chunk does not parse: " + document.error().to_string());
  if (!has_positioned_primitive(*document)) return fail("no mesh primitive with positions");
  return {};
}

}  // namespace ostrel::glb
