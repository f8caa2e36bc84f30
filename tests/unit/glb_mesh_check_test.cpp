// The check of a converter's GLB, on files built case by case: a minimal model with one
// positioned primitive, and that model broken in each way a converter's output can be.
#include "glb/mesh_check.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "glb_builder.hpp"

namespace ostrel::glb {
namespace {

using test::Glb;
using test::u32_le;

// POSITION names accessor 0, whose count of 3 is what makes the primitive count as one with
// positions. The "no mesh" cases below each break one link of that chain: meshes, primitive,
// attribute, accessor, count.
const std::string kModel =
    R"({"asset":{"version":"2.0"},"accessors":[{"count":3,"type":"VEC3","componentType":5126}],)"
    R"("meshes":[{"primitives":[{"attributes":{"NORMAL":0,"POSITION":0}}]}]})";

// The model as a converter writes it: the JSON chunk, then a binary chunk of 12 bytes.
Glb model() {
  // The second chunk takes 20 bytes: 4 of length, 4 of type and 12 zeros. The type ends in a NUL,
  // which a C string literal would lose when joined to a string, so it is added as a string of one
  // character.
  return {.chunk = kModel,
          .after = u32_le(12) + "BIN" + std::string(1, '\0') + std::string(12, '\0')};
}

// What the check says: empty when the file passes.
std::string check(const std::string& bytes) {
  // The temporary file has no name to clean up: closing it removes it, on any way out of the
  // function.
  const std::unique_ptr<FILE, int (*)(FILE*)> file(std::tmpfile(), std::fclose);
  EXPECT_TRUE(file);
  // Written through the descriptor, past stdio's buffer, so the bytes are in the file without a
  // flush. Nothing rewinds it, so the check receives a descriptor whose offset is at the end of
  // the file.
  EXPECT_EQ(::write(fileno(file.get()), bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  const Status checked = check_mesh_file(fileno(file.get()));
  return checked ? std::string() : std::string(checked.error());
}

// Both length fields stay unset, so bytes() works them out from the new chunk and the JSON is the
// only thing that differs from the model.
Glb with_chunk(std::string chunk) {
  Glb g = model();
  g.chunk = std::move(chunk);
  return g;
}

// In the second file mesh 0 has no primitives and the first primitive of mesh 1 has no POSITION;
// only its second one leads to accessor 1, with a count of 1.
TEST(GlbMeshCheck, AModelWithAPositionedPrimitivePasses) {
  EXPECT_EQ(check(model().bytes()), "");
  // The positions may be in any primitive of any mesh; chunks need not be padded.
  EXPECT_EQ(
      check(with_chunk(R"({"accessors":[{"count":0},{"count":1}],"meshes":[{},)"
                       R"({"primitives":[{"attributes":{}},{"attributes":{"POSITION":1}}]}]})")
                .bytes()),
      "");
}

// Each case leaves the fields judged earlier sound, so that the check gets as far as the fault
// meant. An empty file is named by its missing magic, not by its size, while "glTF" and one more
// byte gets the message about the short header.
TEST(GlbMeshCheck, EachFaultIsNamed) {
  struct Case {
    const char* label;
    std::string bytes;
    std::string reason;
  };
  Glb version1 = model();
  version1.version = 1;
  Glb long_claim = model();
  long_claim.total_length = 4000;
  // The total length stays the real one; otherwise the mismatch with the file's size would be
  // reported first.
  Glb chunk_past_end = model();
  chunk_past_end.chunk_length = 1000;
  Glb bin_first = model();
  bin_first.chunk_type = std::string("BIN") + '\0';
  // The file really holds the bytes claimed, 4 more than needed even without the model's own JSON.
  // A claim alone would be reported as a chunk that runs past the end.
  Glb huge_chunk = model();
  huge_chunk.chunk_length = static_cast<std::uint32_t>(kMaxJsonChunk + 4);
  huge_chunk.after = std::string(kMaxJsonChunk + 8, ' ');
  const std::string no_mesh = "no mesh primitive with positions";
  const Case cases[] = {
      {"text", "this is not a GLB\n", "not a binary glTF (it does not start with \"glTF\")"},
      {"empty", "", "not a binary glTF (it does not start with \"glTF\")"},
      {"short", "glTF\x02", "not a binary glTF (5 bytes, shorter than its header)"},
      {"version 1", version1.bytes(), "binary glTF version 1, not 2"},
      {"length claim", long_claim.bytes(),
       "its header gives a length of 4000 bytes, the file has " +
           std::to_string(model().bytes().size())},
      {"truncated", model().bytes().substr(0, 60),
       "its header gives a length of " + std::to_string(model().bytes().size()) +
           " bytes, the file has 60"},
      {"chunk past end", chunk_past_end.bytes(),
       "its first chunk of 1000 bytes runs past the end of the file"},
      {"binary chunk first", bin_first.bytes(), "its first chunk is not JSON"},
      {"huge JSON chunk", huge_chunk.bytes(),
       "its JSON chunk of " + std::to_string(kMaxJsonChunk + 4) +
           " bytes is larger than the 64 MiB that are read of it"},
      {"bad JSON", with_chunk(R"({"meshes":[}  )").bytes(),
       "its JSON chunk does not parse: expected value at line 1 column 12"},
      {"empty scene", with_chunk(R"({"asset":{"version":"2.0"},"scenes":[{}]})").bytes(), no_mesh},
      {"meshes not an array", with_chunk(R"({"meshes":{}})").bytes(), no_mesh},
      {"no POSITION",
       with_chunk(R"({"accessors":[{"count":3}],)"
                  R"("meshes":[{"primitives":[{"attributes":{"NORMAL":0}}]}]})")
           .bytes(),
       no_mesh},
      {"dangling POSITION",
       with_chunk(R"({"accessors":[{"count":3}],)"
                  R"("meshes":[{"primitives":[{"attributes":{"POSITION":1}}]}]})")
           .bytes(),
       no_mesh},
      {"POSITION as text",
       with_chunk(R"({"accessors":[{"count":3}],)"
                  R"("meshes":[{"primitives":[{"attributes":{"POSITION":"0"}}]}]})")
           .bytes(),
       no_mesh},
      {"no positions in the accessor",
       with_chunk(R"({"accessors":[{"count":0}],)"
                  R"("meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}]})")
           .bytes(),
       no_mesh},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check(c.bytes), c.reason) << c.label;
  }
}

}  // namespace
}  // namespace ostrel::glb
