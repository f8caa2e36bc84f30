// install, run in-process: the skill, then the binary, each failure ending the command where it
// happens; the binary is the running program, mode 755.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "command_test.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// Checks that install writes the skill under the home directory first and the binary into the
// chosen directory second. The table covers the messages and the point at which each failure stops
// the command, and the second test looks at the files left on disk.
class InstallCommand : public CommandTest {};

TEST_F(InstallCommand, Cases) {
  const std::string skill = "{home}/.claude/skills/ostrel-molecule/SKILL.md";
  // A plain file where a directory is needed makes mkdir fail with "Not a directory" even for
  // root, which a permission bit would not. The success line for the skill stays on standard
  // output when the binary fails afterwards.
  run_cases({
      {.name = "the skill, then the binary",
       .args = {"install", "--bin-dir", "{tmp}/opt/bin"},
       .out = line(OK, "Installed skill to " + skill) +
              line(OK, "Binary installed to {tmp}/opt/bin/ostrel-molecule")},
      {.name = "a bin dir under a file fails after the skill",
       .args = {"install", "--bin-dir", "{tmp}/file/bin"},
       .files = {{"{tmp}/file", "not a directory\n"}},
       .status = 1,
       .out = line(OK, "Installed skill to " + skill),
       .err = line(ERROR, "mkdir {tmp}/file/bin: Not a directory")},
      {.name = "a home that is a file fails before the binary",
       .args = {"install", "--bin-dir", "{tmp}/bin"},
       .files = {{"{tmp}/home-file", ""}},
       .env = {{"HOME", "{tmp}/home-file"}},
       .status = 1,
       .err = line(ERROR, "mkdir {tmp}/home-file/.claude/skills/ostrel-molecule: Not a directory")},
  });
}

TEST_F(InstallCommand, CopiesTheRunningProgramWithMode755) {
  FakeTransport transport;
  const fs::path bin = root_ / "opt" / "bin";
  const Outcome r = run_command({"install", "--bin-dir", bin.string()}, environment(), transport);
  // Stops here on failure and prints the command's error, since the checks below need the
  // installed file.
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path target = bin / "ostrel-molecule";
  // The command runs inside the test process, so the running program is the test binary itself.
  EXPECT_EQ(read_file(target), read_file("/proc/self/exe"));
  struct stat st = {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type but keeps the set-id and sticky bits, so a mode of 04755 would
  // fail too.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(read_file(home() / ".claude/skills/ostrel-molecule/SKILL.md")
                  .starts_with("---\nname: ostrel-molecule\n"));
}

}  // namespace
}  // namespace ostrel::test
