// The driver: the program's version, a usage error, NO_COLOR, and a standard output that cannot
// be written, run in-process through the real parser and dispatch.
#include "driver.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "api/default_urls.hpp"
#include "commands/command_test.hpp"
#include "console/console.hpp"
#include "program/version.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class Driver : public CommandTest {};

TEST_F(Driver, VersionUsageAndNoColor) {
  const std::string missing_owner_start = "error: the following required arguments";
  FakeTransport transport;
  Outcome r = run_command({"--version"}, environment(), transport);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("ostrel-molecule ") + program::kVersion + "\n");
  EXPECT_EQ(r.err, "");

  // With no arguments the run is a usage error: status 2, and the text goes to standard error so
  // that standard output stays empty.
  r = run_command({}, environment(), transport);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");

  r = run_command({"delete", "--name", "x"}, environment(), transport);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with(missing_owner_start)) << r.err;
  // Holds for all three runs so far: the version and the usage errors are settled before a request
  // is made.
  EXPECT_TRUE(transport.requests().empty());

  // A copy, so the variable is set only for the runs that are given it.
  auto variables = environment();
  variables["NO_COLOR"] = "1";
  transport.reply("GET", T + "/molecules", {200, "[]", {}});
  r = run_command({"list"}, variables, transport);
  EXPECT_EQ(r.out, "OK: 0 molecule(s)\n");
  // The same request now fails, which shows the standard error side without colours as well.
  transport.reply("GET", T + "/molecules", {500, "down", {}});
  r = run_command({"list"}, variables, transport);
  EXPECT_EQ(r.err, "ERROR: GET " + T + "/molecules: 500: down\n");
}

TEST_F(Driver, FailedStandardOutputIsTheCommandsError) {
  // This device opens normally and fails every write with ENOSPC, so the error appears only once a
  // command prints.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const fs::path err_path = root_ / "stderr";
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  } rows[] = {
      // The OK line is lost: the command fails with the write's error.
      {.args = {"list"},
       .status = 1,
       .err = line(ERROR, "write standard output: No space left on device")},
      // A command that failed anyway keeps its own ERROR line as the last.
      {.args = {"health"},
       .status = 1,
       .err = line(ERROR, "Cannot reach Halvane API: GET " + H + ": 503: down") +
              line(HINT, std::string("Check network. The API is at ") + api::kDefaultHalvaneUrl) +
              line(ERROR, "1 API(s) unreachable")},
  };
  // Each row gets a new transport and console and a truncated error file, so no reply, kept write
  // error or text carries over from the row before.
  for (const Row& row : rows) {
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    FakeTransport transport;
    transport.reply("GET", T + "/molecules", {200, "[1]", {}});
    transport.reply("GET", H, {503, "down", {}});
    Console console(full, err);
    // The first element is the program's name, as in main's argv; the row's arguments follow it.
    std::vector<std::string> argv{"ostrel-molecule"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    // The qualifier is needed: inside its own initialiser the plain name already means the new
    // variable, not the fixture's method.
    const Environment environment(this->environment());
    // The list request itself succeeds with one element, so its status 1 comes from the lost
    // output alone.
    EXPECT_EQ(run_command_line(argv, environment, transport.transport(), console), row.status);
    // True of the health row too, although its expected text does not mention the failed write.
    EXPECT_EQ(console.output_error(), ENOSPC);
    ::close(err);
    // The whole text is compared, so an additional line about standard output after health's own
    // error would fail the test.
    EXPECT_EQ(read_file(err_path), row.err);
  }
  ::close(full);
}

}  // namespace
}  // namespace ostrel::test
