#include "glb/anchor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "glb/container.hpp"
#include "glb_builder.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "test_files.hpp"

namespace ostrel {
namespace {

using test::Glb;
using test::read_file;
using test::u32_le;

// Asks the inspector about a heap buffer of exactly the bytes' size, so that the sanitizer build
// reports any read past the end (a std::string would hide one in its spare capacity).
bool inspect(const std::string& bytes) {
  const auto buffer = std::make_unique<char[]>(bytes.size());
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  return glb_has_molecule_anchor(std::string_view(buffer.get(), bytes.size()));
}

const std::string kAnchored = R"({"nodes":[{"name":"molecule_anchor"}]})";

Glb with_chunk(std::string chunk) {
  Glb g;
  g.chunk = std::move(chunk);
  return g;
}

struct Case {
  const char* what;
  std::string bytes;
  bool anchored;
};

// Files that differ in their header and first chunk.
std::vector<Case> header_and_chunk_cases() {
  const std::string anchored = with_chunk(kAnchored).bytes();

  Glb wrong_magic = with_chunk(kAnchored);
  wrong_magic.magic = "GLTF";
  Glb past_end = with_chunk(kAnchored);
  past_end.chunk_length = static_cast<std::uint32_t>(kAnchored.size() + 1);
  // 20 + L wraps to a small number in 32 bits; the rest of the buffer is an anchored document.
  Glb wrapping_length = with_chunk(kAnchored);
  wrapping_length.chunk_length = 0xFFFFFFFFu;
  Glb odd_header = with_chunk(kAnchored);
  odd_header.version = 99;
  odd_header.total_length = 7;
  Glb binary_type = with_chunk(kAnchored);
  binary_type.chunk_type = std::string("BIN\0", 4);
  Glb followed_by_bin = with_chunk(kAnchored + "  ");
  followed_by_bin.after = u32_le(8) + std::string("BIN\0", 4) + std::string(8, '\xFF');
  // Only the first chunk counts, even when a later one names the anchor.
  Glb anchor_in_second_chunk = with_chunk(R"({"nodes":[]})");
  anchor_in_second_chunk.after =
      u32_le(static_cast<std::uint32_t>(kAnchored.size())) + "JSON" + kAnchored;
  // The document is cut short by L; the rest of it sits past the chunk.
  Glb cut_by_length = with_chunk(kAnchored);
  cut_by_length.chunk_length = static_cast<std::uint32_t>(kAnchored.size() - 1);

  return {
      {"empty", "", false},
      {"19 bytes", anchored.substr(0, 19), false},
      {"14 bytes, the chunk length cut in half", anchored.substr(0, 14), false},
      {"header only, L = 0", with_chunk("").bytes(), false},
      {"magic in other case", wrong_magic.bytes(), false},
      {"chunk length past the end", past_end.bytes(), false},
      {"chunk length that wraps in 32 bits", wrapping_length.bytes(), false},
      {"chunk ending exactly at the last byte", anchored, true},
      {"chunk cut before the document ends", cut_by_length.bytes(), false},
      {"space padding", with_chunk(kAnchored + "   ").bytes(), true},
      {"tab, CR and LF around the document", with_chunk("\r\n\t" + kAnchored + "\n").bytes(), true},
      {"zero-byte padding", with_chunk(kAnchored + std::string(2, '\0')).bytes(), false},
      {"version and total length are not checked", odd_header.bytes(), true},
      {"chunk type is not checked", binary_type.bytes(), true},
      {"a binary chunk after the JSON", followed_by_bin.bytes(), true},
      {"anchor only in a second chunk", anchor_in_second_chunk.bytes(), false},
  };
}

TEST(GlbAnchor, ReadsOnlyTheHeaderAndTheFirstChunk) {
  for (const Case& c : header_and_chunk_cases()) {
    EXPECT_EQ(inspect(c.bytes), c.anchored) << c.what;
  }
}

// A download hands the file over in pieces of any size; the head kept from them must answer
// as the whole file does, count every byte, and hold nothing past the first chunk.
TEST(GlbAnchor, HeadKeptFromPiecesAnswersAsTheWholeFile) {
  std::vector<Case> cases = header_and_chunk_cases();
  Glb large_tail = with_chunk(kAnchored);
  large_tail.after = std::string(1 << 20, '\x7F');
  cases.push_back({"a mebibyte after the first chunk", large_tail.bytes(), true});
  for (const Case& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{19},
                                    std::size_t{20}, std::size_t{4096}, c.bytes.size() + 1}) {
      GlbHead head;
      for (std::size_t at = 0; at < c.bytes.size(); at += piece) {
        head.append(std::string_view(c.bytes).substr(at, piece));
      }
      EXPECT_EQ(inspect(std::string(head.kept())), c.anchored) << c.what << ", pieces of " << piece;
      EXPECT_EQ(head.size(), c.bytes.size()) << c.what;
      EXPECT_TRUE(std::string_view(c.bytes).starts_with(head.kept())) << c.what;
      EXPECT_LE(head.kept().size(), 20 + kAnchored.size() + 8) << c.what << ", pieces of " << piece;
    }
  }
}

// A download may claim a first chunk of up to 4 GiB and compress it to almost nothing; past the
// bound, nothing beyond the header is kept, and the anchor is not looked for.
TEST(GlbAnchor, AFirstChunkPastTheBoundIsNeitherKeptNorRead) {
  for (const std::size_t chunk : {glb::kMaxJsonChunk, glb::kMaxJsonChunk + 1}) {
    const bool within = chunk <= glb::kMaxJsonChunk;
    const std::string bytes =
        with_chunk(kAnchored + std::string(chunk - kAnchored.size(), ' ')).bytes();
    EXPECT_EQ(inspect(bytes), within) << chunk;
    GlbHead head;
    for (std::size_t at = 0; at < bytes.size(); at += 1 << 20) {
      head.append(std::string_view(bytes).substr(at, 1 << 20));
    }
    EXPECT_EQ(head.size(), bytes.size());
    EXPECT_EQ(head.kept().size(), within ? bytes.size() : glb::kHeaderSize) << chunk;
  }
}

TEST(GlbAnchor, LooksForAnObjectNodeNamedExactlyMoleculeAnchor) {
  const struct {
    const char* document;
    bool anchored;
  } cases[] = {
      {R"({"nodes":[{"name":"molecule_anchor"}]})", true},
      {R"({"nodes":[1,"molecule_anchor",null,[],{"name":5},{"Name":"molecule_anchor"},)"
       R"({"name":"Cube"},{"children":[0]},{"name":"molecule_anchor","mesh":0}]})",
       true},
      {R"({"nodes":[{"name":"molecule\u005fanchor"}]})", true},
      {R"({"nodes":[{"name":"Molecule_Anchor"}]})", false},
      {R"({"nodes":[{"name":"molecule_anchor "}]})", false},
      {R"({"nodes":[{"name":"molecule_anchor_2"}]})", false},
      {R"({"nodes":[{"name":["molecule_anchor"]}]})", false},
      {R"({"nodes":{"molecule_anchor":{"name":"molecule_anchor"}}})", false},
      {R"({"nodes":"molecule_anchor"})", false},
      {R"({"scenes":[{"name":"molecule_anchor"}]})", false},
      {R"({"extras":{"nodes":[{"name":"molecule_anchor"}]}})", false},
      {R"([{"nodes":[{"name":"molecule_anchor"}]}])", false},
      {R"({"nodes":[{"name":"molecule_anchor"}]} {})", false},
      {R"({"nodes":[{"name":"molecule_anchor"}])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(inspect(with_chunk(c.document).bytes()), c.anchored) << c.document;
  }
}

const std::filesystem::path kGlbDir = OSTREL_TESTDATA_DIR "/glb";

TEST(GlbAnchor, RealFilesHaveNoAnchor) {
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kGlbDir)) {
    if (entry.path().extension() != ".glb") continue;
    ++files;
    EXPECT_FALSE(inspect(read_file(entry.path()))) << entry.path();
  }
  ASSERT_GT(files, 0) << "no .glb files under " << kGlbDir;
}

// A document's value as one that can be changed.
json::Value to_value(json::Node node) {
  if (const auto items = node.as_array()) {
    json::Array array;
    for (const json::Node item : *items) array.push_back(to_value(item));
    return array;
  }
  if (const auto members = node.as_object()) {
    json::Object object;
    for (const json::Member& member : *members) {
      object.insert_or_assign(std::string(member.key), to_value(member.value));
    }
    return object;
  }
  if (const auto text = node.as_string()) return json::Value(*text);
  if (const auto flag = node.as_bool()) return *flag;
  if (const auto u = node.as_uint64()) return *u;
  if (const auto i = node.as_int64()) return *i;
  if (const auto d = node.as_double()) return *d;
  return nullptr;
}

// The file with an anchor node added to its JSON chunk; L, the padding and the total length
// are fixed up and the binary chunk that follows is kept as it was.
std::string add_anchor(const std::string& glb) {
  std::uint32_t length = 0;
  for (int k = 0; k < 4; ++k) {
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(glb[12 + k])) << (8 * k);
  }
  auto document = json::parse(std::string_view(glb).substr(20, length));
  EXPECT_TRUE(document.has_value());
  if (!document) return glb;
  json::Value value = to_value(*document);
  json::Array* nodes = value.as_object()->at("nodes").as_array();
  nodes->emplace_back(json::Object());
  nodes->back().as_object()->emplace("name", "molecule_anchor");
  std::string chunk = json::write_compact(value);
  chunk.append((4 - chunk.size() % 4) % 4, ' ');
  const std::string rest = glb.substr(20 + length);
  return glb.substr(0, 8) + u32_le(static_cast<std::uint32_t>(20 + chunk.size() + rest.size())) +
         u32_le(static_cast<std::uint32_t>(chunk.size())) + glb.substr(16, 4) + chunk + rest;
}

TEST(GlbAnchor, RealFileWithAnAddedAnchorNode) {
  for (const char* name : {"Duck.glb", "blender-default-cube-empty-nodes.glb"}) {
    const std::string original = read_file(kGlbDir / name);
    ASSERT_FALSE(original.empty()) << name;
    const std::string anchored = add_anchor(original);
    EXPECT_NE(anchored.size(), original.size()) << name;
    EXPECT_TRUE(inspect(anchored)) << name;
  }
}

}  // namespace
}  // namespace ostrel
