// Path text rules of `install`: where the binary goes and when two paths name the same place.
#include <gtest/gtest.h>

#include <string>

#include "commands/install.hpp"
#include "util/path_components.hpp"

namespace ostrel::install {
namespace {

// A separator is added only after a directory that is not empty and does not end in one. For "" it
// would turn a name in the current directory into "/ostrel-molecule", a path at the root.
TEST(InstallPaths, BinaryTargetPutsOneSeparatorBeforeTheName) {
  const struct {
    std::string bin_dir, target;
  } cases[] = {
      {"/usr/local/bin", "/usr/local/bin/ostrel-molecule"},
      {"/usr/local/bin/", "/usr/local/bin/ostrel-molecule"},
      {"/", "/ostrel-molecule"},
      {"bin", "bin/ostrel-molecule"},
      {"bin//", "bin//ostrel-molecule"},  // kept as typed: nothing added after a separator
      {"./x/.", "./x/./ostrel-molecule"},
      {"", "ostrel-molecule"},
  };
  for (const auto& c : cases) EXPECT_EQ(binary_target(c.bin_dir), c.target) << c.bin_dir;
}

// Whether a path starts at the root counts as well: "/" and "" both have no components and still
// differ. "/a/bc" and "/ab/c" have the same letters in the same order, so components must be
// compared one by one, not as joined text.
TEST(InstallPaths, SameComponentsIgnoresOnlyEmptyAndDotComponents) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"/usr/local/bin/ostrel-molecule", "/usr/local/bin/ostrel-molecule", true},
      {"/usr/local/bin/ostrel-molecule", "/usr//local///bin/ostrel-molecule", true},
      {"/usr/local/bin/ostrel-molecule", "/usr/./local/bin/./ostrel-molecule", true},
      {"/usr/local/bin/ostrel-molecule", "/usr/local/bin/ostrel-molecule/", true},
      {"/usr/local/bin/ostrel-molecule", "//usr/local/bin/ostrel-molecule", true},
      {"bin/ostrel-molecule", "./bin/ostrel-molecule", true},
      {".", "", true},
      // `..` after a symlinked directory leads elsewhere than the text suggests.
      {"/opt/bin/ostrel-molecule", "/opt/x/../bin/ostrel-molecule", false},
      {"/usr/local/bin/ostrel-molecule", "usr/local/bin/ostrel-molecule", false},
      {"/usr/local/bin/ostrel-molecule", "/usr/local/bin/ostrel", false},
      {"/usr/local/bin/ostrel-molecule", "/usr/local/ostrel-molecule", false},
      {"/usr/local/bin", "/usr/local/bin/ostrel-molecule", false},
      {"/a/bc", "/ab/c", false},
      {"/", "", false},
  };
  // Compared in both orders because one path may be the beginning of the other: a loop that
  // stopped at the end of its first argument would take "/usr/local/bin" for the longer path, but
  // only one way round.
  for (const auto& c : cases) {
    EXPECT_EQ(same_components(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_components(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

}  // namespace
}  // namespace ostrel::install
