#include "http/request_body.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/file.hpp"

namespace ostrel::http {
namespace {

std::string changed(const FileSource& file) {
  return "read " + file.shown_path + ": the file changed while it was being sent";
}

// The file is still what it was when it was checked.
Status unchanged(const FileSource& file) {
  struct stat now {};
  if (::fstat(file.fd.get(), &now) != 0) {
    return fail("read " + file.shown_path + ": " + os_error_text(errno));
  }
  if (static_cast<std::uint64_t>(now.st_size) != file.size ||
      now.st_mtim.tv_sec != file.modified.tv_sec || now.st_mtim.tv_nsec != file.modified.tv_nsec) {
    return fail(changed(file));
  }
  return {};
}

}  // namespace

std::uint64_t BodyCursor::size() const {
  std::uint64_t total = 0;
  for (const BodyPiece& piece : *pieces_) total += piece.size();
  return total;
}

Result<std::size_t> BodyCursor::read_file(const FileSource& file, char* buffer, std::size_t room) {
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(room, file.size - offset_));
  ssize_t got;
  do {
    got = ::pread(file.fd.get(), buffer, wanted, static_cast<off_t>(offset_));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail("read " + file.shown_path + ": " + os_error_text(errno));
  if (got == 0) return fail(changed(file));  // shorter than it was
  return static_cast<std::size_t>(got);
}

Result<std::size_t> BodyCursor::read(char* buffer, std::size_t room) {
  std::size_t written = 0;
  while (piece_ < pieces_->size()) {
    const BodyPiece& piece = (*pieces_)[piece_];
    if (offset_ == piece.size()) {
      // The whole piece went out: a file must still be what it was announced as.
      if (piece.file != nullptr) {
        if (auto same = unchanged(*piece.file); !same) return fail(same.error());
      }
      ++piece_;
      offset_ = 0;
      continue;
    }
    if (written == room) break;
    std::size_t n;
    if (piece.file != nullptr) {
      auto got = read_file(*piece.file, buffer + written, room - written);
      if (!got) return fail(got.error());
      n = *got;
    } else {
      n = static_cast<std::size_t>(std::min<std::uint64_t>(room - written, piece.size() - offset_));
      std::memcpy(buffer + written, piece.bytes.data() + offset_, n);
    }
    written += n;
    offset_ += n;
  }
  return written;
}

}  // namespace ostrel::http
