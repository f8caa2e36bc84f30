// The embedded agent skill document: the base URLs it shows are the program's own built-in
// defaults, and it is the source file with those filled in, byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "api/default_urls.hpp"
#include "skill/skill.hpp"
#include "test_text.hpp"

namespace ostrel::skill {
namespace {

using test::replace_all;

constexpr std::size_t npos = std::string_view::npos;
const std::string kHalvane = api::kDefaultHalvaneUrl;
const std::string kTamsel = api::kDefaultTamselUrl;

bool has_line(std::string_view document, const std::string& line) {
  return document.starts_with(line + "\n") || document.find("\n" + line + "\n") != npos;
}

TEST(SkillDocument, ShowsTheBuiltInBaseUrlsWhereverItNamesOne) {
  const std::string lines[] = {
      // health example
      "# OK: Halvane API reachable (" + kHalvane + ")",
      "# OK: Tamsel API reachable (" + kTamsel + ")",
      // environment table
      "| `OSTREL_HALVANE_URL` | `" + kHalvane + "` | Halvane API base URL |",
      "| `OSTREL_TAMSEL_URL` | `" + kTamsel + "` | Tamsel API base URL |",
      // troubleshooting
      "Check your network connection. The API is at " + kHalvane +
          ". From inside an Ostrel container it should always be reachable.",
      "The Blender optimization pipeline runs asynchronously. Check the molecule page at `" +
          kHalvane + "/{owner}/molecules/{name}` after a few minutes.",
  };
  for (const std::string& line : lines) EXPECT_TRUE(has_line(SKILL_DOCUMENT, line)) << line;

  // No other address, such as a stale copy of an old default, is left anywhere else.
  for (std::size_t at = SKILL_DOCUMENT.find("://"); at != npos;
       at = SKILL_DOCUMENT.find("://", at + 3)) {
    std::size_t start = at;
    while (start > 0 && std::isalpha(static_cast<unsigned char>(SKILL_DOCUMENT[start - 1]))) {
      --start;
    }
    const std::string_view address = SKILL_DOCUMENT.substr(start);
    EXPECT_TRUE(address.starts_with(kHalvane) || address.starts_with(kTamsel))
        << address.substr(0, address.find_first_of(" `)\n"));
  }
}

// Whatever the build does between SKILL.md and the program (substitution, then embedding) must
// change nothing but the placeholders: no line break, final newline or non-ASCII byte.
TEST(SkillDocument, IsTheSourceFileWithThePlaceholdersFilledIn) {
  std::ifstream in(OSTREL_SKILL_SOURCE, std::ios::binary);
  ASSERT_TRUE(in) << OSTREL_SKILL_SOURCE;
  const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

  // The source names the addresses only through placeholders, so they cannot drift.
  EXPECT_EQ(source.find(kHalvane), npos);
  EXPECT_EQ(source.find(kTamsel), npos);

  std::string filled = replace_all(source, "@OSTREL_DEFAULT_HALVANE_URL@", kHalvane);
  filled = replace_all(filled, "@OSTREL_DEFAULT_TAMSEL_URL@", kTamsel);
  EXPECT_EQ(SKILL_DOCUMENT, filled);
}

}  // namespace
}  // namespace ostrel::skill
