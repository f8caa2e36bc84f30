// copy_all: every byte from the source's offset on, by the kernel's copy or by reading and
// writing where the kernel cannot copy (a pipe), and the operating system's text on failure.
#include "util/file_copy.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "util/unique_fd.hpp"

namespace ostrel {
namespace {

// A new unnamed file in the test's temporary folder holding `bytes`, at offset 0.
UniqueFd file_with(const std::string& bytes) {
  std::string name = testing::TempDir() + "file_copy_XXXXXX";
  UniqueFd fd(::mkstemp(name.data()));
  EXPECT_TRUE(fd);
  ::unlink(name.c_str());
  EXPECT_EQ(::write(fd.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(::lseek(fd.get(), 0, SEEK_SET), 0);
  return fd;
}

std::string contents(int fd) {
  std::string out;
  char buffer[4096];
  EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, got);
  return out;
}

// Longer than one buffer of the read-and-write copy, and not a multiple of it.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
  return bytes;
}

TEST(FileCopy, CopiesAFileFromItsOffsetToTheEnd) {
  const std::string bytes = pattern(200'003);
  const UniqueFd from = file_with(bytes);
  ASSERT_EQ(::lseek(from.get(), 3, SEEK_SET), 3);
  const UniqueFd to = file_with("");
  ASSERT_TRUE(copy_all(from.get(), to.get()));
  EXPECT_EQ(contents(to.get()), bytes.substr(3));
}

// The kernel refuses to copy from a pipe: the copy reads and writes instead.
TEST(FileCopy, CopiesWhatAPipeHoldsByReadingAndWriting) {
  const std::string bytes = pattern(60'001);  // fits the pipe's buffer, so no writer must wait
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  ASSERT_EQ(::write(write_end.get(), bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  write_end.reset();
  const UniqueFd to = file_with("");
  ASSERT_TRUE(copy_all(read_end.get(), to.get()));
  EXPECT_EQ(contents(to.get()), bytes);
}

TEST(FileCopy, FailsWithTheSystemsTextWhenTheTargetCannotBeWritten) {
  const UniqueFd from = file_with("abc");
  std::string name = testing::TempDir() + "file_copy_XXXXXX";
  const UniqueFd created(::mkstemp(name.data()));
  const UniqueFd read_only(::open(name.c_str(), O_RDONLY | O_CLOEXEC));
  ::unlink(name.c_str());
  const Status copied = copy_all(from.get(), read_only.get());
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "Bad file descriptor");
}

}  // namespace
}  // namespace ostrel
