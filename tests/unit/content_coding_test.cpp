// Content codings: which are decoded, and a gzip stream that must end cleanly.
#include "http/content_coding.hpp"

#include <gtest/gtest.h>

#include <string>

namespace ostrel::http {
namespace {

using namespace std::string_literals;

// gzip of "hello, gzip\n" and of "second\n".
const std::string kHello =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\xaf\xca\x2c\xe0\x02"
    "\x00\x86\x1f\x82\xa4\x0c\x00\x00\x00"s;
// The s suffix keeps the literal's full length. Built from a plain char pointer, the string would
// end at the first zero byte, three bytes in.
const std::string kSecond =
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x2b\x4e\x4d\xce\xcf\x4b\xe1\x02\x00\x7e\xc0\x0f\x06"
    "\x07\x00\x00\x00"s;

// Case, surrounding spaces, empty list elements and identity make no difference to the answer; a
// second gzip or another coding makes it an error, not false.
TEST(ContentCoding, OnlyGzipOnceIsDecoded) {
  struct Case {
    const char* value;
    bool gzip;
  } decoded[] = {
      {"", false},      {"identity", false},      {"gzip", true},           {"x-gzip", true},
      {" GZip ", true}, {"identity, gzip", true}, {"gzip,,identity", true},
  };
  for (const Case& c : decoded) {
    const auto coded = is_gzip_coded(c.value);
    ASSERT_TRUE(coded.has_value()) << c.value;
    EXPECT_EQ(*coded, c.gzip) << c.value;
  }
  for (const char* value :
       {"br", "deflate", "zstd", "compress", "gzip, br", "gzip,gzip", "gzip2"}) {
    const auto coded = is_gzip_coded(value);
    ASSERT_FALSE(coded.has_value()) << value;
    // The error quotes the whole value, so "gzip, br" is shown in full and not just its br.
    EXPECT_EQ(coded.error(), std::string("unsupported content encoding: ") + value);
  }
}

// Decodes `coded` handed over in pieces of `step` bytes; the decoded text, or the failure.
std::string decode(const std::string& coded, std::size_t step = 1) {
  auto decoder = GzipDecoder::create();
  if (!decoder) return "failure: " + decoder.error();
  std::string out;
  for (std::size_t at = 0; at < coded.size(); at += step) {
    const std::string piece = coded.substr(at, step);
    (*decoder)->feed(piece);
    // One piece may yield several blocks of text, so next() is called until it returns an empty
    // one. That means the piece is used up, not that the stream has ended.
    for (;;) {
      auto decoded = (*decoder)->next();
      if (!decoded) return "failure: " + decoded.error();
      if (decoded->empty()) break;
      out += *decoded;
    }
  }
  // Text decoded before a failure is dropped, so a caller gets either the complete text or the
  // failure.
  if (Status ended = (*decoder)->finish(); !ended) return "failure: " + ended.error();
  return out;
}

TEST(GzipDecoder, WholeStreamsInAnyPieces) {
  // For the 32 bytes of kHello these steps make 32 pieces, 11 pieces with a last one of two bytes,
  // and a single piece.
  for (std::size_t step : {1u, 3u, 1000u}) {
    EXPECT_EQ(decode(kHello, step), "hello, gzip\n") << step;
    // Gzip streams set end to end decode as one text. With step 3 the piece at offset 30 holds the
    // end of the first stream and the first byte of the second.
    EXPECT_EQ(decode(kHello + kSecond, step), "hello, gzip\nsecond\n") << step;
  }
  EXPECT_EQ(decode(""), "");  // no bytes at all: an empty body
}

TEST(GzipDecoder, StreamsThatDoNotEndCleanlyFail) {
  const std::string cut =
      "failure: Error while processing content unencoding: "
      "unexpected end of the gzip stream";
  EXPECT_EQ(decode(kHello.substr(0, 16)), cut);
  EXPECT_EQ(decode(kHello.substr(0, kHello.size() - 8)), cut);  // no CRC and length
  EXPECT_EQ(decode(kHello.substr(0, kHello.size() - 1)), cut);
  EXPECT_EQ(decode(kHello + kSecond.substr(0, 5)), cut);
  // One byte after a complete stream already counts as the start of another, which then has to be
  // whole.
  EXPECT_EQ(decode(kHello + "\x1f"), cut);

  std::string wrong_crc = kHello;
  // The last eight bytes are the CRC and then the length, four bytes each, so this changes only
  // the CRC.
  wrong_crc[kHello.size() - 8] ^= 1;
  EXPECT_EQ(decode(wrong_crc),
            "failure: Error while processing content unencoding: incorrect data check");
  std::string wrong_length = kHello;
  // Flipping the lowest bit turns the stored length from 12 into 13, while the CRC still matches.
  wrong_length[kHello.size() - 4] ^= 1;
  EXPECT_EQ(decode(wrong_length),
            "failure: Error while processing content unencoding: incorrect length check");
  EXPECT_EQ(decode("this is not gzip at all"),
            "failure: Error while processing content unencoding: incorrect header check");
  EXPECT_EQ(decode(kHello + "trailing garbage"),
            "failure: Error while processing content unencoding: incorrect header check");
}

}  // namespace
}  // namespace ostrel::http
