#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/validate.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"
#include "json_test_support.hpp"
#include "json_value_of.hpp"

// Runs the parser over the third-party JSON parsing corpus: files named y_* must be accepted,
// n_* rejected, and i_* may go either way but must not crash.

namespace ostrel::json {
namespace {

const std::filesystem::path corpus_dir = OSTREL_TESTDATA_DIR "/json";

std::vector<std::string> corpus_files() {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(corpus_dir, ec)) {
    std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".json") names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Test names allow only letters, digits and underscores; the rest of a file name is folded
// into underscores, with a suffix where two names would collide.
std::string test_name(const testing::TestParamInfo<std::string>& info) {
  static std::set<std::string> used;
  std::string name = info.param.substr(0, info.param.size() - 5);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  std::string unique = name;
  for (int n = 2; !used.insert(unique).second; ++n) unique = name + "_" + std::to_string(n);
  return unique;
}

class JsonCorpus : public testing::TestWithParam<std::string> {};

TEST_P(JsonCorpus, FileIsHandledAsItsPrefixSays) {
  const std::string& file = GetParam();
  const std::string bytes = read_bytes(corpus_dir / file);
  auto result = parse(bytes);
  if (file.starts_with("n_")) {
    EXPECT_FALSE(result.has_value()) << "accepted as " << write_compact(*result);
    return;
  }
  if (file.starts_with("y_")) {
    ASSERT_TRUE(result.has_value()) << result.error().to_string();
  }
  if (result.has_value()) {
    // What was read must survive being written and read again, in both layouts.
    for (const std::string& written : {write_compact(*result), write_pretty(*result)}) {
      auto again = parse(written);
      ASSERT_TRUE(again.has_value()) << written << ": " << again.error().to_string();
      EXPECT_EQ(*again, *result) << written;
    }
  }
}

// Every accepted file's index agrees with its text, and the document writer, with its shortcuts,
// writes the same text as the Value writer does for the same values.
TEST_P(JsonCorpus, AcceptedFileIsIndexedAndWrittenAsItsValues) {
  const auto result = parse(read_bytes(corpus_dir / GetParam()));
  if (!result.has_value()) return;
  EXPECT_EQ(index_fault(*result), "");
  const Value value = testing_support::value_of(*result);
  EXPECT_EQ(write_compact(*result), write_compact(value));
  EXPECT_EQ(write_pretty(*result), write_pretty(value));
}

INSTANTIATE_TEST_SUITE_P(Files, JsonCorpus, testing::ValuesIn(corpus_files()), test_name);

TEST(JsonCorpusDirectory, HoldsAcceptedAndRejectedCases) {
  const auto files = corpus_files();
  auto has_prefix = [&](const char* prefix) {
    return std::any_of(files.begin(), files.end(),
                       [&](const std::string& f) { return f.starts_with(prefix); });
  };
  EXPECT_TRUE(has_prefix("y_")) << corpus_dir;
  EXPECT_TRUE(has_prefix("n_")) << corpus_dir;
}

}  // namespace
}  // namespace ostrel::json
