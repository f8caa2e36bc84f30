// The multipart body byte for byte.
#include <gtest/gtest.h>

#include "api/multipart.hpp"

namespace ostrel::api {
namespace {

const std::string B = "----OstrelMolCli1700000000000";

// The whole body in one string, as it goes on the wire.
std::string joined(const MultipartBody& body) {
  http::BodyCursor cursor(body.pieces());
  std::string out(cursor.size(), '\0');
  const auto read = cursor.read(out.data(), out.size());
  EXPECT_TRUE(read.has_value() && *read == out.size());
  return out;
}

std::string body(const std::vector<TextField>& fields, const std::vector<FilePart>& files) {
  return joined(MultipartBody(B, fields, files));
}

TEST(Multipart, BoundaryFromTheClock) {
  EXPECT_EQ(multipart_boundary(1700000000000), "----OstrelMolCli1700000000000");
  EXPECT_EQ(multipart_boundary(-5), "----OstrelMolCli0");
}

TEST(Multipart, LayoutByteForByte) {
  EXPECT_EQ(body({}, {}), "--" + B + "--\r\n");
  EXPECT_EQ(body({{"sourceType", "kicad"}}, {}),
            "--" + B +
                "\r\nContent-Disposition: form-data; name=\"sourceType\"\r\n\r\nkicad\r\n--" + B +
                "--\r\n");
  EXPECT_EQ(body({}, {{"glbFile", "m.glb", ""}}),
            "--" + B +
                "\r\nContent-Disposition: form-data; name=\"glbFile\"; filename=\"m.glb\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n\r\n--" +
                B + "--\r\n");
  // Text fields first, whatever the order the caller built; contents kept as they are.
  const std::string both =
      body({{"a", "1"}, {"b", "\xc3\xa9"}},
           {{"f", "x.bin", "line\r\n"}, {"g", "\xc3\xa9.txt", std::string("\0z", 2)}});
  EXPECT_EQ(both,
            "--" + B + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n" + "--" + B +
                "\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n\xc3\xa9\r\n" + "--" + B +
                "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n" +
                "Content-Type: application/octet-stream\r\n\r\nline\r\n\r\n" + "--" + B +
                "\r\nContent-Disposition: form-data; name=\"g\"; filename=\"\xc3\xa9.txt\"\r\n" +
                "Content-Type: application/octet-stream\r\n\r\n" + std::string("\0z", 2) + "\r\n" +
                "--" + B + "--\r\n");
}

TEST(Multipart, QuotesAndLineBreaksInNamesCannotBreakThePartHeader) {
  const std::string text =
      body({{"na\"me", "va\"l\r\nue"}}, {{"f", "evil\"\r\nX-Injected: 1.txt", "c"}});
  EXPECT_NE(text.find("name=\"na%22me\"\r\n\r\nva\"l\r\nue\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("filename=\"evil%22%0D%0AX-Injected: 1.txt\"\r\n"), std::string::npos)
      << text;
}

TEST(Multipart, FileContentsAreReferencedNotCopied) {
  const std::vector<FilePart> files = {{"a", "a.bin", std::string(1 << 20, 'a')}};
  const MultipartBody b(B, {}, files);
  bool referenced = false;
  for (const http::BodyPiece& piece : b.pieces())
    referenced |= piece.bytes.data() == files[0].content.data();
  EXPECT_TRUE(referenced);
  EXPECT_EQ(b.size(), joined(b).size());
}

}  // namespace
}  // namespace ostrel::api
