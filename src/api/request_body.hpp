#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ostrel::api::http {

/// Reads a request body made of pieces into the buffers libcurl hands over, in order, without
/// joining the pieces first.
class BodyCursor {
 public:
  explicit BodyCursor(const std::vector<std::string_view>& pieces) : pieces_(&pieces) {}

  /// The body's whole length.
  std::uint64_t size() const;

  /// Copies the next bytes into `buffer`, at most `room` of them; 0 at the end.
  std::size_t read(char* buffer, std::size_t room);

  /// Starts again from the first byte.
  void rewind() {
    piece_ = 0;
    offset_ = 0;
  }

 private:
  const std::vector<std::string_view>* pieces_;
  std::size_t piece_ = 0;
  std::size_t offset_ = 0;
};

}  // namespace ostrel::api::http
