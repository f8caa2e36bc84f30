// Token sources and the configuration directory, over temporary directories and environments.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "api/credentials.hpp"
#include "test_files.hpp"

namespace ostrel::api {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder with a configuration directory and a place for the key
// file. Neither file exists until a test writes it, so a source left alone counts as absent.
class Credentials : public testing::Test {
 protected:
  // write() neither creates directories nor reports a failed open, so the directory has to be
  // there first.
  void SetUp() override { fs::create_directories(root_ / "config" / "ostrel-cli"); }
  // Opening truncates the file, so each call replaces what an earlier one wrote.
  void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  fs::path config_file() const { return root_ / "config" / "ostrel-cli" / "config.json"; }
  fs::path key_file() const { return root_ / "api-key"; }
  // A null pointer stands for a variable that is not set, "" for one that is set but empty.
  std::optional<std::string> token(const char* environment) {
    return load_api_token_from(root_ / "config", environment, key_file());
  }

  // Must stay declared before root_, which is bound to its path: members are initialised in the
  // order of their declaration.
  test::TempFolder folder_{"credentials"};
  const fs::path& root_ = folder_.path();
};

TEST_F(Credentials, ConfigurationFileWinsOverEnvironmentAndKeyFile) {
  write(config_file(), R"({"other": 1, "api_token": "from-file"})");
  write(key_file(), "from-key\n");
  EXPECT_EQ(token("from-env"), "from-file");
}

TEST_F(Credentials, UnusableConfigurationFilesPassTheTurnSilently) {
  const char* unusable[] = {
      R"({"api_token": ""})",
      R"({"api_token": 42})",
      R"(["api_token", "x"])",
      "not json",
      R"({"api_token": "x"} trailing)",
      "{\"api_token\": \"\xff\"}",
      R"({"token": "x"})",
  };
  // The environment's token coming back shows that the file was passed over and the next source
  // was asked.
  for (const char* text : unusable) {
    write(config_file(), text);
    EXPECT_EQ(token("from-env"), "from-env") << text;
  }
  // With no variable and no key file, the token can come only from the configuration file. Of two
  // equal keys the last one counts.
  write(config_file(), R"({"api_token": "first", "api_token": "last"})");
  EXPECT_EQ(token(nullptr), "last");
  write(config_file(), "{\"api_token\": \" spaced \\n\"}");
  EXPECT_EQ(token(nullptr), " spaced \n") << "used exactly as stored";
}

TEST_F(Credentials, EnvironmentThenTrimmedKeyFile) {
  // Only the key file is trimmed; the variable's trailing spaces stay part of the token.
  EXPECT_EQ(token("env  "), "env  ");
  // The last three bytes are U+3000 in UTF-8, so trimming has to know white space beyond ASCII.
  write(key_file(), " \t key-token\r\n\xE3\x80\x80");
  EXPECT_EQ(token(""), "key-token") << "an empty variable passes the turn";
  EXPECT_EQ(token(nullptr), "key-token");
  // A key file of nothing but white space gives no token, rather than an empty one.
  write(key_file(), " \n\t ");
  EXPECT_EQ(token(nullptr), std::nullopt);
  fs::remove(key_file());
  EXPECT_EQ(token(nullptr), std::nullopt);
  // Without a configuration directory the search goes on with the variable.
  EXPECT_EQ(load_api_token_from(std::nullopt, "env", key_file()), "env");
}

// A token file padded with white space to `size` bytes, which the JSON reader and the key file's
// trimming both pass over.
std::string padded(const std::string& text, std::size_t size) {
  // The size must not be below the text's length, or the unsigned subtraction wraps and the string
  // constructor throws.
  return text + std::string(size - text.size(), ' ');
}

TEST_F(Credentials, SpecialAndOversizedFilesArePassedOverWithoutWaiting) {
  constexpr std::size_t kMiB = 1 << 20;
  struct Source {
    fs::path path;
    std::string content;                   // a usable file's content
    std::string token;                     // the token it yields
    const char* environment;               // the variable's value while the file is tried
    std::optional<std::string> otherwise;  // what the sources after it yield
  };
  const Source sources[] = {
      {config_file(), R"({"api_token": "from-file"})", "from-file", "from-env", "from-env"},
      {key_file(), "from-key", "from-key", nullptr, std::nullopt},
  };
  // Each round ends with its path removed. A configuration file left over from the first would win
  // over the key file in the second.
  for (const Source& s : sources) {
    // A FIFO without a writer would block a plain open forever.
    ASSERT_EQ(::mkfifo(s.path.c_str(), 0600), 0);
    EXPECT_EQ(token(s.environment), s.otherwise) << s.path << " as a FIFO";
    fs::remove(s.path);
    // Reading this to its end would never finish, so a loader that did so would hang here. The
    // remove that follows deletes the link, not the device.
    fs::create_symlink("/dev/zero", s.path);
    EXPECT_EQ(token(s.environment), s.otherwise) << s.path << " as /dev/zero";
    fs::remove(s.path);
    fs::create_directory(s.path);
    EXPECT_EQ(token(s.environment), s.otherwise) << s.path << " as a directory";
    fs::remove(s.path);

    write(s.path, padded(s.content, kMiB));
    EXPECT_EQ(token(s.environment), s.token) << s.path << " of exactly 1 MiB";
    // The bound is inclusive: 1048576 bytes are still read, and one more space makes the same
    // token unusable.
    write(s.path, padded(s.content, kMiB + 1));
    EXPECT_EQ(token(s.environment), s.otherwise) << s.path << " over 1 MiB";
    // The claimed size alone passes it over; nothing of it is read.
    fs::resize_file(s.path, std::uintmax_t{1} << 40);
    EXPECT_EQ(token(s.environment), s.otherwise) << s.path << " sparse, 1 TiB";
    fs::remove(s.path);
  }
}

// XDG_CONFIG_HOME is used as it stands only when it is an absolute path; relative or empty, it
// gives way to .config under HOME.
TEST_F(Credentials, ConfigurationDirectoryFollowsXdgThenHome) {
  const auto dir = [](std::map<std::string, std::string, std::less<>> variables) {
    return user_config_dir(Environment(std::move(variables)));
  };
  EXPECT_EQ(dir({{"HOME", "/home/someone"}, {"XDG_CONFIG_HOME", "/xdg/config"}}),
            fs::path("/xdg/config"));
  EXPECT_EQ(dir({{"HOME", "/home/someone"}, {"XDG_CONFIG_HOME", "relative/config"}}),
            fs::path("/home/someone/.config"));
  EXPECT_EQ(dir({{"HOME", "/home/someone"}, {"XDG_CONFIG_HOME", ""}}),
            fs::path("/home/someone/.config"));
  const auto from_password_database = dir({{"HOME", ""}});
  ASSERT_TRUE(from_password_database.has_value());
  // The home directory found depends on the user running the tests, so only the shape is checked:
  // .config inside some directory, not the bare relative name that an empty HOME would give.
  EXPECT_NE(*from_password_database, fs::path(".config"));
  EXPECT_EQ(from_password_database->filename(), ".config");
}

}  // namespace
}  // namespace ostrel::api
