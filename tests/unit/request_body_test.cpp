// A file in a request body is sent only as it was checked.
#include "http/request_body.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>

namespace ostrel::http {
namespace {

using namespace std::chrono_literals;

class TempFile {
 public:
  explicit TempFile(const std::string& content) {
    std::string folder = (std::filesystem::temp_directory_path() / "ostrel-body-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = folder;
    path_ = folder_ / "part.bin";
    write(content, O_CREAT | O_TRUNC);
  }
  ~TempFile() { std::filesystem::remove_all(folder_); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes over the file in place, from its first byte, as an editor or rsync --inplace does.
  void write(const std::string& content, int flags = 0) const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC | flags, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, content.data(), content.size(), 0),
              static_cast<ssize_t>(content.size()));
    ::close(fd);
  }

  // Puts the access and modification times back, as touch -r or cp -p does.
  void restore_times(const struct stat& before) const {
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

struct stat stat_of(const std::filesystem::path& path) {
  struct stat info = {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info;
}

// Reads the whole body in pieces of `step` bytes; `between` runs after the first piece.
Result<std::string> send(BodyCursor& cursor, std::size_t step,
                         const std::function<void()>& between) {
  std::string sent;
  for (bool first = true;; first = false) {
    std::string buffer(step, '\0');
    auto got = cursor.read(buffer.data(), buffer.size());
    if (!got) return fail(got.error());
    if (*got == 0) return sent;
    sent.append(buffer, 0, *got);
    if (first) between();
  }
}

// A file rewritten in place with the same size, whose modification time is then put back, is
// still found out: before its piece starts, and while it is being sent.
TEST(RequestBody, AFileRewrittenInPlaceWithItsTimesRestoredIsNotSent) {
  const std::string old_content(10000, 'o');
  const std::string new_content(10000, 'n');
  struct Case {
    const char* what;
    bool before_sending;
  } cases[] = {{"before its piece starts", true}, {"while it is being sent", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile file(old_content);
    const struct stat checked = stat_of(file.path());
    // The change time has the kernel's clock tick as its grain: let one pass.
    std::this_thread::sleep_for(30ms);
    auto rewrite = [&] {
      file.write(new_content);
      file.restore_times(checked);
      const struct stat after = stat_of(file.path());
      ASSERT_EQ(after.st_mtim.tv_nsec, checked.st_mtim.tv_nsec);
      ASSERT_EQ(after.st_size, checked.st_size);
    };
    if (c.before_sending) rewrite();
    BodyCursor cursor({SharedBytes("head "),
                       FileSource{file.path().string(), "part.bin", FileSnapshot::of(checked)},
                       SharedBytes(" tail")});
    const auto sent = send(cursor, 4096, c.before_sending ? std::function<void()>([] {}) : rewrite);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error(), "read part.bin: the file changed while it was being sent");
  }
}

TEST(RequestBody, AnUnchangedFileIsSentWhole) {
  const std::string content(10000, 'c');
  TempFile file(content);
  BodyCursor cursor(
      {SharedBytes("head "),
       FileSource{file.path().string(), "part.bin", FileSnapshot::of(stat_of(file.path()))},
       SharedBytes(" tail")});
  const auto sent = send(cursor, 4096, [] {});
  ASSERT_TRUE(sent.has_value()) << sent.error();
  EXPECT_EQ(*sent, "head " + content + " tail");
}

}  // namespace
}  // namespace ostrel::http
