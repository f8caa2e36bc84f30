// The multipart body byte for byte.
#include <gtest/gtest.h>

#include "api/multipart.hpp"

#include <optional>
#include <string>
#include <vector>

namespace ostrel::api {
namespace {

// Fixed so that the expected bytes can be spelled out; it is what multipart_boundary gives for the
// clock value in the first test.
const std::string B = "----OstrelMolCli1700000000000";

// The whole body in one string, as it goes on the wire.
std::string joined(const MultipartBody& body) {
  http::BodyCursor cursor(body.pieces);
  // Sized by the cursor's own count, so the single read below has to fill it exactly: a count that
  // disagreed with the pieces would fail the check.
  std::string out(cursor.size(), '\0');
  const auto read = cursor.read(out.data(), out.size());
  // EXPECT and not ASSERT, which returns without a value and so cannot be used in a function that
  // returns a string.
  EXPECT_TRUE(read.has_value() && *read == out.size());
  return out;
}

std::string body(const std::vector<TextField>& fields, const std::vector<FilePart>& files) {
  return joined(multipart_body(B, fields, files));
}

FilePart part(std::string name, std::string filename, std::string content) {
  return {std::move(name), std::move(filename), http::SharedBytes(std::move(content))};
}

TEST(Multipart, BoundaryFromTheClock) {
  EXPECT_EQ(multipart_boundary(1700000000000), "----OstrelMolCli1700000000000");
  // A time before the epoch counts as 0, so no minus sign gets into the boundary.
  EXPECT_EQ(multipart_boundary(-5), "----OstrelMolCli0");
}

TEST(Multipart, LayoutByteForByte) {
  // Without any parts, only the closing delimiter is written.
  EXPECT_EQ(body({}, {}), "--" + B + "--\r\n");
  EXPECT_EQ(body({{"sourceType", "kicad"}}, {}),
            "--" + B +
                "\r\nContent-Disposition: form-data; name=\"sourceType\"\r\n\r\nkicad\r\n--" + B +
                "--\r\n");
  // An empty file still gets its full header. Of the three line breaks in a row, the first ends
  // the Content-Type line, the second ends the header, and the third ends the empty content.
  EXPECT_EQ(body({}, {part("glbFile", "m.glb", "")}),
            "--" + B +
                "\r\nContent-Disposition: form-data; name=\"glbFile\"; filename=\"m.glb\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n\r\n--" +
                B + "--\r\n");
  // Text fields first, whatever the order the caller built; contents kept as they are.
  const std::string both =
      body({{"a", "1"}, {"b", "\xc3\xa9"}},
           {part("f", "x.bin", "line\r\n"), part("g", "\xc3\xa9.txt", std::string("\0z", 2))});
  // The content of f ends in a line break of its own, and the one that belongs to the delimiter
  // follows it, hence two. The content of g starts with a zero byte, so its string is built with
  // an explicit length; without that it would be empty.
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
      body({{"na\"me", "va\"l\r\nue"}}, {part("f", "evil\"\r\nX-Injected: 1.txt", "c")});
  // Escaping applies to the names in the header: a quote becomes %22, CR %0D and LF %0A, so
  // X-Injected stays inside the quoted filename. The field's value is content, and its quote and
  // line break stay as they are.
  EXPECT_NE(text.find("name=\"na%22me\"\r\n\r\nva\"l\r\nue\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("filename=\"evil%22%0D%0AX-Injected: 1.txt\"\r\n"), std::string::npos)
      << text;
}

TEST(Multipart, FileContentsAreSharedNotCopied) {
  const std::vector<FilePart> files = {part("a", "a.bin", std::string(1 << 20, 'a'))};
  // A copy would hold equal bytes at another address, so the pointer tells sharing from copying
  // where comparing contents could not. files lives to the end of the test, which keeps the
  // address valid.
  const char* content = std::get<http::SharedBytes>(files[0].content).view().data();
  MultipartBody b = multipart_body(B, {}, files);
  bool shared = false;
  for (const http::BodyPiece& piece : b.pieces) {
    // Null for pieces of another kind, which the test below skips.
    const auto* bytes = std::get_if<http::SharedBytes>(&piece);
    shared |= bytes != nullptr && bytes->view().data() == content;
  }
  EXPECT_TRUE(shared);
  EXPECT_EQ(http::body_size(b.pieces), joined(b).size());
}

// Every piece owns what it refers to: a body outlives the parts it was made from and the
// object it was made in, moved or copied.
TEST(Multipart, BodyOutlivesItsPartsAndSurvivesCopiesAndMoves) {
  std::optional<MultipartBody> kept;
  std::string expected;
  {
    const std::vector<TextField> fields = {{"name", "Board"}};
    const std::vector<FilePart> files = {part("glbFile", "m.glb", "glTF")};
    MultipartBody made = multipart_body(B, fields, files);
    expected = joined(made);
    MultipartBody copy = made;
    // The closing brace destroys the fields, the files, made and copy, leaving only kept. A piece
    // that merely pointed into one of them would dangle when the body is read below.
    kept = std::move(copy);
  }
  EXPECT_EQ(joined(*kept), expected);
  EXPECT_NE(expected.find("glTF\r\n--" + B + "--\r\n"), std::string::npos);
}

}  // namespace
}  // namespace ostrel::api
