#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "command_harness.hpp"
#include "test_files.hpp"

// The shared fixture of the in-process command tests: each case is one command line, the answers
// the services give, and everything the run must show — its exit status, both streams byte for
// byte, and each request it sent, in order, with its body and headers where a case states them.
namespace ostrel::test {

/// The status tags as a run prints them: coloured, as no NO_COLOR is set.
inline const std::string OK = "\x1b[32m\x1b[1mOK:\x1b[0m ";
inline const std::string ERROR = "\x1b[31m\x1b[1mERROR:\x1b[0m ";
inline const std::string HINT = "\x1b[2mHint:\x1b[0m ";
inline const std::string WARN = "WARN: ";

inline const std::string H(kHalvane);
inline const std::string T(kTamsel);
inline const std::string W(kWiki);

/// The tag, the text and a line feed.
inline std::string line(const std::string& tag, const std::string& text) {
  return tag + text + "\n";
}

/// One answer of the fake services.
struct Route {
  std::string method;
  std::string url;
  Reply reply;
};

/// A request the run must send. Its body is compared when given; each header named is compared
/// with the value given, or must be absent when that is nothing.
struct Sent {
  std::string line;                      // "METHOD URL"
  std::optional<std::string> body = {};  // "{tmp}" and "{home}" filled in
  std::map<std::string, std::optional<std::string>> headers = {};
};

/// One command line and what it must show. "{tmp}" and "{home}" in the arguments, the files, the
/// environment and the expected texts stand for the run's temporary folder and home directory.
struct Case {
  std::string name;
  std::vector<std::string> args;
  std::vector<Route> routes = {};
  std::vector<std::pair<std::string, std::string>> files = {};  // made before the run
  std::map<std::string, std::string> env = {};                  // added to the environment
  int status = 0;
  std::string out = {};
  std::string err = {};
  std::vector<Sent> requests = {};  // every request, in order
};

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { make_folders(); }

  std::filesystem::path home() const { return root_ / "home"; }
  std::string fill(const std::string& text) const;
  std::map<std::string, std::string, std::less<>> environment() const {
    return base_environment(home().string(), (root_ / "tmp").string());
  }

  /// Runs each case in a fresh temporary folder, with a fresh transport.
  void run_cases(const std::vector<Case>& cases);

  TempFolder folder_{"commands-test"};
  const std::filesystem::path& root_ = folder_.path();

 private:
  void make_folders() const;
};

}  // namespace ostrel::test
