// The watch that removes what a process was making when the process is killed outright.
#include "util/leftover_watch.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "test_files.hpp"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

// Gives each test a file, a folder tree and a link to hand to the watch, beside the file precious,
// which is not handed over and has to survive.
class Leftovers : public testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(root_ / "half.glb") << "half a GLB";
    fs::create_directories(root_ / "folder" / "a" / "b");
    std::ofstream(root_ / "folder" / "a" / "b" / "m.glb") << "mesh";
    std::ofstream(root_ / "folder" / "top") << "top";
    std::ofstream(root_ / "precious") << "precious";
    // A link back to the root from inside the folder to be removed: a removal that followed it
    // would reach precious.
    fs::create_directory_symlink(root_, root_ / "folder" / "a" / "loop");
    fs::create_symlink(root_ / "precious", root_ / "link");
  }

  void watch_all(LeftoverWatch& watch) const {
    for (const char* name : {"half.glb", "folder", "link"}) watch.add(root_ / name);
  }

  // Has to stand before root_, which is initialised from it; members are initialised in the order
  // they are declared.
  test::TempFolder folder_{"watch-test"};
  const fs::path& root_ = folder_.path();
};

TEST_F(Leftovers, WhatWasGivenIsRemovedWhenTheProcessIsKilledOutright) {
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t worker = ::fork();
  ASSERT_GE(worker, 0);
  if (worker == 0) {
    // Made in the child, so that the child's death is the one watched for. SIGKILL runs no
    // destructors, so the watch gets no chance to stand down.
    LeftoverWatch watch;
    watch_all(watch);
    (void)!::write(ready[1], "x", 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  // Blocks until the worker's byte arrives. Killing it sooner could end it before it had handed
  // over the paths.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  // The watch took the paths before the worker said so; the socket keeps them in order.
  ::kill(worker, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(worker, &status, 0), worker);
  // The watcher, an orphan now, removes them in its own time.
  const auto any_left = [this] {
    for (const char* name : {"half.glb", "folder", "link"}) {
      // symlink_status looks at the name itself; exists on the bare path would follow the link and
      // miss one left dangling.
      if (fs::exists(fs::symlink_status(root_ / name))) return true;
    }
    return false;
  };
  // The watcher is not our child, so it cannot be waited for; its work is polled for instead, for
  // ten seconds at most.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (any_left() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const char* name : {"half.glb", "folder", "link"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_ / name))) << name;
  }
  EXPECT_TRUE(fs::exists(root_ / "precious")) << "links are removed, not followed";
}

TEST_F(Leftovers, StandingDownLeavesEverythingAndNoProcess) {
  {
    // Leaving this block destroys the watch, which is the orderly end that must keep the files.
    LeftoverWatch watch;
    ASSERT_GT(watch.pid(), 0);
    watch_all(watch);
  }
  for (const char* name : {"half.glb", "folder", "link", "precious"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(root_ / name))) << name;
  }
  int status = 0;
  // With WNOHANG, a watcher still running would give 0 and an unreaped one its pid; -1 means there
  // is no child left.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "the watcher was reaped";
}

}  // namespace
}  // namespace ostrel
