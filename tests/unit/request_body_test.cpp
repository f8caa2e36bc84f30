// A file in a request body is sent only as it was checked.
#include "http/request_body.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

#include "test_files.hpp"
#include "util/xxh64.hpp"

namespace ostrel::http {
namespace {

using namespace std::chrono_literals;

class TempFile {
 public:
  explicit TempFile(const std::string& content) { write(content, O_CREAT | O_TRUNC); }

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
  test::TempFolder folder_{"body"};
  std::filesystem::path path_ = folder_.path() / "part.bin";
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

// A store through a shared writable mapping into a page that is dirty already changes neither
// the size nor the times: the bytes sent are compared with the file's once it has gone.
TEST(RequestBody, AFileChangedThroughASharedMappingIsNotSent) {
  const std::size_t size = 64 * 4096;
  TempFile file(std::string(size, 'o'));
  const int fd = ::open(file.path().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  ASSERT_NE(mapped, MAP_FAILED);
  char* bytes = static_cast<char*>(mapped);
  // Every page written once, before the file is checked: the times change now, and only now.
  for (std::size_t at = 0; at < size; at += 4096) bytes[at] = 'o';
  const struct stat checked = stat_of(file.path());
  BodyCursor cursor(
      {FileSource{file.path().string(), "part.bin", FileSnapshot::of(checked)}, SharedBytes("|")});
  const auto sent = send(cursor, 4096, [&] { std::memset(bytes, 'n', size); });
  const struct stat after = stat_of(file.path());
  ::munmap(mapped, size);
  ASSERT_TRUE(FileSnapshot::of(checked).matches(after)) << "the times moved: nothing to show";
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error(), "read part.bin: the file changed while it was being sent");
}

// The hash that compares them is XXH64: the reference values, and the same value whatever
// pieces the bytes come in.
TEST(RequestBody, TheHashOfWhatWasSentIsXxh64InAnyPieces) {
  std::string counting(768, '\0');
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<char>(i & 255);
  const struct {
    std::string_view bytes;
    std::uint64_t seed;
    std::uint64_t hash;
  } known[] = {
      {"", 0, 0xEF46DB3751D8E999},
      {"a", 0, 0xD24EC4F1A98C6E5B},
      {"abc", 0, 0x44BC2CF5AD770999},
      {std::string_view(counting).substr(0, 100), 0, 0x6AC1E58032166597},
      {counting, 0, 0x8E03C838C596036F},
      {"", 12345, 0x95584AF7701F808D},
      {counting, 12345, 0x6ECAC135863F12B2},
  };
  for (const auto& k : known) {
    EXPECT_EQ(Xxh64::of(k.bytes, k.seed), k.hash) << k.bytes.size() << " bytes";
    for (const std::size_t step : {1, 7, 31, 33, 100}) {
      Xxh64 pieces(k.seed);
      for (std::size_t at = 0; at < k.bytes.size(); at += step)
        pieces.update(k.bytes.substr(at, step));
      EXPECT_EQ(pieces.digest(), k.hash) << k.bytes.size() << " bytes in pieces of " << step;
    }
  }
}

// An input that has no size to be checked by (a pipe, a file of procfs) is read whole, up to
// its bound and not a byte past it.
TEST(RequestBody, AnInputThatIsNotARegularFileIsReadUpToItsBound) {
  for (const std::uint64_t bound : {10, 9}) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::write(ends[1], "0123456789", 10), 10);
    ::close(ends[1]);
    const auto input = check_input("/dev/fd/" + std::to_string(ends[0]), bound);
    ::close(ends[0]);
    if (bound == 10) {
      ASSERT_TRUE(input.has_value()) << input.error();
      EXPECT_EQ(std::get<std::string>(*input), "0123456789");
    } else {
      ASSERT_FALSE(input.has_value());
      EXPECT_EQ(input.error(),
                "larger than 9 bytes, the most an input that is not a regular file may hold");
    }
  }
  const auto proc = check_input("/proc/self/status", 16);
  ASSERT_FALSE(proc.has_value());
  EXPECT_EQ(proc.error(),
            "larger than 16 bytes, the most an input that is not a regular file may hold");
  const auto whole = check_input("/proc/self/status");
  ASSERT_TRUE(whole.has_value()) << whole.error();
  EXPECT_TRUE(std::get<std::string>(*whole).starts_with("Name:"));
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
