#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/file.hpp"
#include "util/result.hpp"
#include "util/unique_fd.hpp"
#include "util/xxh64.hpp"

namespace ostrel::http {

/// Bytes in memory that go into a request body. They are shared by every copy of the piece and
/// never change, so a piece can be copied, moved and kept as long as anyone likes.
class SharedBytes {
 public:
  explicit SharedBytes(std::string bytes)
      : bytes_(std::make_shared<const std::string>(std::move(bytes))) {}
  // Copied, never moved from: a piece always holds its bytes.
  SharedBytes(const SharedBytes&) = default;
  SharedBytes& operator=(const SharedBytes&) = default;

  std::string_view view() const { return *bytes_; }

 private:
  std::shared_ptr<const std::string> bytes_;
};

/// A regular file that goes into a request body as it is. It is opened only while its piece is
/// sent; it must then still be the file that was checked (the same file, size, modification
/// and change time), and still be exactly that when its last byte has gone, holding the bytes
/// that were sent (it is read once more to see that).
struct FileSource {
  std::string path;        // opened by this path when its piece is sent
  std::string shown_path;  // the path as the user gave it, for messages
  FileSnapshot checked;
};

/// One piece of a request body: bytes in memory, or a whole file read as it is sent.
using BodyPiece = std::variant<SharedBytes, FileSource>;

/// The pieces of a request body, sent one after another and never joined into one buffer.
using RequestBody = std::vector<BodyPiece>;

std::uint64_t piece_size(const BodyPiece& piece);

/// The body's whole length, declared before it is sent.
std::uint64_t body_size(const RequestBody& body);

/// Reads a request body into the buffers libcurl hands over, in order: memory is copied, files
/// are read straight into the buffer. At most one file is open at a time. The cursor holds its
/// own copy of the pieces.
class BodyCursor {
 public:
  explicit BodyCursor(RequestBody pieces) : pieces_(std::move(pieces)) {}

  /// The body's whole length.
  std::uint64_t size() const { return body_size(pieces_); }

  /// Fills `buffer` with up to `room` next bytes; 0 at the end. Fails with "read {path}: {why}"
  /// when a file cannot be opened or read, or is not what was checked, or changes while it is
  /// sent: a body that is not what was announced is never sent as if it were.
  Result<std::size_t> read(char* buffer, std::size_t room);

  /// Starts again from the first byte.
  void rewind() {
    piece_ = 0;
    offset_ = 0;
    file_.reset();
  }

 private:
  Result<std::size_t> read_file(const FileSource& file, char* buffer, std::size_t room);
  Status finish_file(const FileSource& file);
  Status open_file(const FileSource& file);

  RequestBody pieces_;
  std::size_t piece_ = 0;
  std::uint64_t offset_ = 0;
  UniqueFd file_;  // the file of the current piece, once it is opened
  Xxh64 sent_;     // the hash of what was sent of it
};

}  // namespace ostrel::http
