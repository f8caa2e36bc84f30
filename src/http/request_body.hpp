#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

namespace ostrel::http {

/// An open regular file that goes into a request body as it is, read while it is sent. `size`
/// and `modified` are what the file was when it was opened and checked; by the end of its part
/// it must still be exactly that.
struct FileSource {
  UniqueFd fd;
  std::uint64_t size = 0;
  timespec modified{};
  std::string shown_path;  // the path as the user gave it, for messages
};

/// One piece of a request body: bytes in memory, or a whole file read as it is sent.
struct BodyPiece {
  std::string_view bytes;
  const FileSource* file = nullptr;

  std::uint64_t size() const { return file ? file->size : bytes.size(); }
};

/// Reads a request body made of pieces into the buffers libcurl hands over, in order: memory is
/// copied, files are read straight into the buffer. Nothing is joined first.
class BodyCursor {
 public:
  explicit BodyCursor(const std::vector<BodyPiece>& pieces) : pieces_(&pieces) {}

  /// The body's whole length.
  std::uint64_t size() const;

  /// Fills `buffer` with up to `room` next bytes; 0 at the end. Fails with "read {path}: {why}"
  /// when a file cannot be read, or has changed (in size or modification time) since it was
  /// checked: a body that is not what was announced is never sent as if it were.
  Result<std::size_t> read(char* buffer, std::size_t room);

  /// Starts again from the first byte.
  void rewind() {
    piece_ = 0;
    offset_ = 0;
  }

 private:
  Result<std::size_t> read_file(const FileSource& file, char* buffer, std::size_t room);

  const std::vector<BodyPiece>* pieces_;
  std::size_t piece_ = 0;
  std::uint64_t offset_ = 0;
};

}  // namespace ostrel::http
