/*
 * Walks the body's pieces with a piece index and an offset, which persist between reads; the
 * pieces must outlive the cursor.
 */
#include "api/request_body.hpp"

#include <algorithm>
#include <cstring>

namespace ostrel::api::http {

std::uint64_t BodyCursor::size() const {
  std::uint64_t total = 0;
  for (const std::string_view piece : *pieces_) total += piece.size();
  return total;
}

std::size_t BodyCursor::read(char* buffer, std::size_t room) {
  std::size_t written = 0;
  while (written < room && piece_ < pieces_->size()) {
    const std::string_view current = (*pieces_)[piece_];
    // With pieces of 5 and 3 bytes and room for 6, this copies 5, then 1.
    const std::size_t n = std::min(room - written, current.size() - offset_);
    std::memcpy(buffer + written, current.data() + offset_, n);
    written += n;
    offset_ += n;
    // Also steps past an empty piece.
    if (offset_ == current.size()) {
      ++piece_;
      offset_ = 0;
    }
  }
  return written;
}

}  // namespace ostrel::api::http
