/*
 * Tells from the Content-Encoding values whether a body needs gunzipping, and inflates such a body
 * piece by piece. A decoder from create() is given coded bytes with feed(), then next() is called
 * until it returns empty; this repeats for each chunk, and finish() closes the sequence. The zlib
 * functions are bound once and shared by all decoders, while each decoder owns its stream and
 * output buffer.
 */
#include "http/content_coding.hpp"

#include <string>

#include "util/shared_library.hpp"
#include "util/text.hpp"

namespace ostrel::http {
namespace {

// zlib is opened at run time like libcurl, which itself brings it along, and only when a
// gzip-coded body arrives.
struct Zlib {
  SharedLibrary library{kZlibLibraryName};
  decltype(&inflateInit2_) init = nullptr;
  decltype(&inflate) inflate_some = nullptr;
  decltype(&inflateReset) reset = nullptr;
  decltype(&inflateEnd) end = nullptr;

  Zlib() {
    library.bind("inflateInit2_", init);
    library.bind("inflate", inflate_some);
    library.bind("inflateReset", reset);
    library.bind("inflateEnd", end);
  }
};

const Zlib& zlib() {
  static const Zlib library;
  return library;
}

// 15 window bits, plus 32: a gzip or a zlib header, as libcurl accepted under the name gzip.
constexpr int kWindowBits = 15 + 32;

std::string unencoding_failure(std::string_view why) {
  return "Error while processing content unencoding: " + std::string(why);
}

std::string zlib_failure(const z_stream& stream, int code) {
  if (code == Z_MEM_ERROR) return "out of memory";
  return unencoding_failure(stream.msg != nullptr ? stream.msg : "the stream cannot be decoded");
}

}  // namespace

Result<bool> is_gzip_coded(std::string_view content_encoding) {
  int gzip = 0;
  bool other = false;
  std::string_view rest = content_encoding;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view coding = trim_blanks(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (coding.empty() || ascii_iequals(coding, "identity")) continue;
    if (ascii_iequals(coding, "gzip") || ascii_iequals(coding, "x-gzip")) {
      ++gzip;
    } else {
      other = true;
    }
  }
  // "identity, gzip" counts one gzip and passes, while "gzip, x-gzip" counts two and fails, since
  // a decoder undoes a single layer.
  if (other || gzip > 1) {
    return fail("unsupported content encoding: " + std::string(trim_blanks(content_encoding)));
  }
  return gzip == 1;
}

Result<std::unique_ptr<GzipDecoder>> GzipDecoder::create() {
  const Zlib& z = zlib();
  if (const auto failure = z.library.failure()) return fail(*failure);
  // zlib's internal state points back at its z_stream, so the stream must stay at one address: the
  // decoder is built on the heap and only the pointer to it moves.
  std::unique_ptr<GzipDecoder> decoder(new GzipDecoder());
  const int code = z.init(&decoder->stream_, kWindowBits, ZLIB_VERSION, sizeof(z_stream));
  if (code != Z_OK) {
    decoder->stream_.state = nullptr;  // nothing to end
    return fail(zlib_failure(decoder->stream_, code));
  }
  return decoder;
}

GzipDecoder::~GzipDecoder() {
  if (stream_.state != nullptr) zlib().end(&stream_);
}

Result<std::string_view> GzipDecoder::next() {
  const Zlib& z = zlib();
  while (!input_.empty()) {
    // The reset waits until more input arrives, so a body that ends exactly with a member leaves
    // member_open_ false and finish() succeeds.
    if (member_finished_) {
      // Another member follows the one that ended.
      if (const int code = z.reset(&stream_); code != Z_OK)
        return fail(zlib_failure(stream_, code));
      member_finished_ = false;
    }
    member_open_ = true;
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input_.data()));
    // avail_in is narrower than size_t on 64-bit platforms; whatever exceeds 1 GiB stays in input_
    // for a later turn.
    stream_.avail_in = static_cast<uInt>(std::min<std::size_t>(input_.size(), 1u << 30));
    stream_.next_out = reinterpret_cast<Bytef*>(output_.data());
    stream_.avail_out = static_cast<uInt>(output_.size());
    const uInt offered = stream_.avail_in;
    const int code = z.inflate_some(&stream_, Z_NO_FLUSH);
    const std::size_t consumed = offered - stream_.avail_in;
    const std::size_t produced = output_.size() - stream_.avail_out;
    // With 1000 bytes offered and 200 left in avail_in, 800 are dropped here and the next turn
    // resumes at the remaining 200.
    input_.remove_prefix(consumed);
    if (code == Z_STREAM_END) {
      member_open_ = false;
      member_finished_ = true;
    } else if (code != Z_OK) {
      return fail(zlib_failure(stream_, code));
    } else if (consumed == 0 && produced == 0) {
      return fail(unencoding_failure("the decoder made no progress"));
    }
    // Header bytes can be consumed without output; the loop then goes on, because an empty view
    // would tell the caller that the input is used up.
    if (produced > 0) return std::string_view(output_.data(), produced);
  }
  return std::string_view();
}

Status GzipDecoder::finish() const {
  if (member_open_) return fail(unencoding_failure("unexpected end of the gzip stream"));
  return {};
}

}  // namespace ostrel::http
