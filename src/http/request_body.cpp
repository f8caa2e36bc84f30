#include "http/request_body.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ostrel::http {
namespace {

std::string changed(const FileSource& file) {
  return "read " + file.shown_path + ": the file changed while it was being sent";
}

std::string failed(const FileSource& file, int error) {
  return "read " + file.shown_path + ": " + os_error_text(error);
}

// The file is still what it was when it was checked.
Status unchanged(const FileSource& file, int fd) {
  struct stat now = {};
  if (::fstat(fd, &now) != 0) return fail(failed(file, errno));
  if (!file.checked.matches(now)) return fail(changed(file));
  return {};
}

// The hash of the file's bytes as they are now, read again from the first to the last; the file
// must not end sooner. On the stack, so that this allocates nothing.
Result<std::uint64_t> hash_of_content(const FileSource& file, int fd) {
  char buffer[65536];
  Xxh64 hash;
  for (std::uint64_t at = 0; at < file.checked.size;) {
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, file.checked.size - at));
    ssize_t got;
    do {
      got = ::pread(fd, buffer, wanted, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail(failed(file, errno));
    if (got == 0) return fail(changed(file));
    hash.update(std::string_view(buffer, static_cast<std::size_t>(got)));
    at += static_cast<std::uint64_t>(got);
  }
  return hash.digest();
}

}  // namespace

std::uint64_t piece_size(const BodyPiece& piece) {
  if (const FileSource* file = std::get_if<FileSource>(&piece)) return file->checked.size;
  return std::get<SharedBytes>(piece).view().size();
}

std::uint64_t body_size(const RequestBody& body) {
  std::uint64_t total = 0;
  for (const BodyPiece& piece : body) total += piece_size(piece);
  return total;
}

// Opened only now, so that a body of any number of files holds one descriptor at a time. What
// is at the path must still be the file that was checked: another file put there meanwhile, or
// the same one changed, is not sent in its place.
Status BodyCursor::open_file(const FileSource& file) {
  // Without blocking: a FIFO put at the path since is refused below, not waited on.
  UniqueFd fd(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return fail(failed(file, errno));
  if (Status same = unchanged(file, fd.get()); !same) return same;
  file_ = std::move(fd);
  sent_.reset();
  return {};
}

// The whole file went out: it must still be what it was announced as, with nothing after it, and
// hold the very bytes that were sent. A store through a shared writable mapping changes the
// bytes alone: the size stays, and the times change only when a clean page is first written,
// not at every store to a page that is dirty already. So the file is read once more and its
// hash compared with that of what was sent; then what went out was the file as it is.
Status BodyCursor::finish_file(const FileSource& file) {
  if (!file_) {
    if (Status opened = open_file(file); !opened) return opened;
  }
  Status whole = unchanged(file, file_.get());
  if (whole) {
    const ssize_t got = read_byte_at(file_.get(), file.checked.size);
    if (got < 0) {
      whole = fail(failed(file, errno));
    } else if (got > 0) {
      whole = fail(changed(file));
    }
  }
  if (whole) {
    const auto now = hash_of_content(file, file_.get());
    if (!now) {
      whole = fail(now.error());
    } else if (*now != sent_.digest()) {
      whole = fail(changed(file));
    }
  }
  file_.reset();
  return whole;
}

Result<std::size_t> BodyCursor::read_file(const FileSource& file, char* buffer, std::size_t room) {
  if (!file_) {
    if (Status opened = open_file(file); !opened) return fail(opened.error());
  }
  const std::size_t wanted =
      static_cast<std::size_t>(std::min<std::uint64_t>(room, file.checked.size - offset_));
  ssize_t got;
  do {
    got = ::pread(file_.get(), buffer, wanted, static_cast<off_t>(offset_));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return fail(failed(file, errno));
  if (got == 0) return fail(changed(file));  // shorter than it was
  sent_.update(std::string_view(buffer, static_cast<std::size_t>(got)));
  return static_cast<std::size_t>(got);
}

Result<std::size_t> BodyCursor::read(char* buffer, std::size_t room) {
  std::size_t written = 0;
  while (piece_ < pieces_.size()) {
    const BodyPiece& piece = pieces_[piece_];
    const FileSource* file = std::get_if<FileSource>(&piece);
    if (offset_ == piece_size(piece)) {
      if (file != nullptr) {
        if (Status whole = finish_file(*file); !whole) return fail(whole.error());
      }
      ++piece_;
      offset_ = 0;
      continue;
    }
    if (written == room) break;
    std::size_t n;
    if (file != nullptr) {
      auto got = read_file(*file, buffer + written, room - written);
      if (!got) return fail(got.error());
      n = *got;
    } else {
      const std::string_view bytes = std::get<SharedBytes>(piece).view();
      n = static_cast<std::size_t>(std::min<std::uint64_t>(room - written, bytes.size() - offset_));
      std::memcpy(buffer + written, bytes.data() + offset_, n);
    }
    written += n;
    offset_ += n;
  }
  return written;
}

}  // namespace ostrel::http
