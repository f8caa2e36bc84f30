#pragma once

#include <zlib.h>

#include <array>
#include <memory>
#include <string_view>

#include "util/result.hpp"

// The content codings of an answer's body. Every request asks for gzip, and the client decodes
// it itself rather than leave it to libcurl, which takes a gzip stream that stops early, or
// lacks its trailer, for a whole body, and decodes codings that were never asked for.
namespace ostrel::http {

inline constexpr const char* kZlibLibraryName = "libz.so.1";

/// Whether a body is gzip-coded, from its Content-Encoding values (repeated headers joined by
/// commas): "gzip" or "x-gzip" once; "identity" and empty entries count for nothing. Any other
/// coding, or gzip twice over, fails with "unsupported content encoding: {the values}".
Result<bool> is_gzip_coded(std::string_view content_encoding);

/// Decodes a gzip-coded body as it arrives. Its stream must end cleanly: each member (one, or
/// several one after another) whole, its trailer's CRC and length checked, and nothing but
/// another member after it. zlib is opened on first use; its failures, and those of the
/// stream, read "Error while processing content unencoding: {why}".
class GzipDecoder {
 public:
  static Result<std::unique_ptr<GzipDecoder>> create();
  ~GzipDecoder();
  GzipDecoder(const GzipDecoder&) = delete;
  GzipDecoder& operator=(const GzipDecoder&) = delete;

  /// Takes the next coded bytes; they must stay valid until next() has returned empty.
  void feed(std::string_view coded) { input_ = coded; }

  /// The next decoded piece, valid until the next call; empty once the fed bytes are used up.
  Result<std::string_view> next();

  /// The coded stream has ended: fails unless it ended where a member did.
  Status finish() const;

 private:
  GzipDecoder() = default;

  z_stream stream_{};
  std::string_view input_;
  bool member_open_ = false;      // a member has begun and not yet ended
  bool member_finished_ = false;  // a member ended: the next one needs a fresh start
  std::array<char, std::size_t{64} * 1024> output_{};
};

}  // namespace ostrel::http
