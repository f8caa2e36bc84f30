// A STEP input that is not a regular file, as the conversion takes it: looked at without
// blocking, and copied once, within bounds, into a private folder.
#include "step/input.hpp"
#include "test_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace ostrel {
namespace {

using test::read_file;

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// Short bounds, so that the waits that must end do so quickly.
const StreamLimits kShort{milliseconds(300), milliseconds(300), 100000};

class StepInputTest : public testing::Test {
 protected:
  void SetUp() override {
    // A writer whose reader went away gets EPIPE rather than the signal.
    std::signal(SIGPIPE, SIG_IGN);
    fs::create_directory(tmp());
  }

  fs::path tmp() const { return root_ / "tmp"; }

  // A pipe whose read end is reached as /dev/fd/N, as a shell's <(…) hands it over.
  struct Pipe {
    int read = -1, write = -1;
    fs::path path() const { return "/dev/fd/" + std::to_string(read); }
    ~Pipe() {
      if (read >= 0) ::close(read);
      if (write >= 0) ::close(write);
    }
  };
  static void make(Pipe& pipe) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pipe.read = fds[0];
    pipe.write = fds[1];
  }

  Result<StepCopy> copy(const fs::path& typed, const StreamLimits& limits = kShort) {
    Result<StepSource> source = open_step_source(typed);
    if (!source) return fail(source.error());
    EXPECT_TRUE(source->stream) << typed;
    return copy_step_stream(*source, tmp(), limits);
  }

  test::TempFolder folder_{"step-input-test"};
  const fs::path& root_ = folder_.path();
};

TEST_F(StepInputTest, RegularFilesAreTakenWhereTheyAreAndOtherInputsAsTyped) {
  fs::create_directory(root_ / "d");
  std::ofstream(root_ / "d" / "part.stp") << "ISO-10303-21;";
  const Result<StepSource> regular = open_step_source(root_ / "d" / ".." / "d" / "part.stp");
  ASSERT_TRUE(regular) << regular.error();
  EXPECT_EQ(regular->path, fs::canonical(root_ / "d" / "part.stp"));
  EXPECT_EQ(regular->stem, "part");
  EXPECT_FALSE(regular->stream);

  Pipe pipe;
  make(pipe);
  const Result<StepSource> piped = open_step_source(pipe.path());
  ASSERT_TRUE(piped) << piped.error();
  EXPECT_EQ(piped->path, pipe.path());
  EXPECT_EQ(piped->stem, std::to_string(pipe.read));
  EXPECT_TRUE(piped->stream);

  // An open file whose name is gone can only be read through its descriptor.
  const fs::path deleted = root_ / "deleted.step";
  std::ofstream(deleted) << "ISO-10303-21;";
  const int fd = ::open(deleted.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fs::remove(deleted);
  const fs::path by_fd = "/dev/fd/" + std::to_string(fd);
  Result<StepSource> nameless = open_step_source(by_fd);
  ::close(fd);
  ASSERT_TRUE(nameless) << nameless.error();
  EXPECT_EQ(nameless->path, by_fd);
  EXPECT_TRUE(nameless->stream);
  const Result<StepCopy> copied = copy_step_stream(*nameless, tmp(), kShort);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(read_file(copied->file), "ISO-10303-21;");

  ASSERT_EQ(::mkfifo((root_ / "fifo.step").c_str(), 0600), 0);
  const Result<StepSource> fifo = open_step_source(root_ / "fifo.step");
  ASSERT_TRUE(fifo) << fifo.error();
  EXPECT_EQ(fifo->stem, "fifo");
}

TEST_F(StepInputTest, InputsThatCannotBeReadAreRefusedWithoutWaiting) {
  const fs::path missing = root_ / "missing.step";
  const struct {
    fs::path typed;
    std::string message;
  } cases[] = {
      {missing, "resolve STEP path " + missing.string() + ": No such file or directory"},
      {root_, "read " + root_.string() + ": Is a directory"},
      {"/dev/zero", "read /dev/zero: Is a character device"},
      {"/dev/null", "read /dev/null: Is a character device"},
  };
  for (const auto& c : cases) EXPECT_EQ(open_step_source(c.typed), fail(c.message)) << c.typed;
}

TEST_F(StepInputTest, APipeIsCopiedWholeIntoAPrivateFolderThatGoesWithTheCopy) {
  Pipe pipe;
  make(pipe);
  // More than a pipe holds, so the writer has to wait for the reader.
  const std::string content(90000, 'x');
  std::thread writer([&] {
    ASSERT_EQ(::write(pipe.write, content.data(), content.size()),
              static_cast<ssize_t>(content.size()));
    ::close(std::exchange(pipe.write, -1));
  });
  Result<StepCopy> copied = copy(pipe.path());
  writer.join();
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(copied->file.filename(), "input.step");
  EXPECT_EQ(copied->file.parent_path().parent_path(), tmp());
  EXPECT_EQ(read_file(copied->file), content);
  struct stat st = {};
  ASSERT_EQ(::stat(copied->file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(copied->file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  copied = fail("dropped");
  EXPECT_TRUE(fs::is_empty(tmp()));
}

TEST_F(StepInputTest, AFifoIsReadOnceItsWriterComes) {
  const fs::path fifo = root_ / "part.step";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    const char* label;
    milliseconds delay;
    std::string content;
  } cases[] = {{"at once", milliseconds(0), "ISO-10303-21;\n"},
               {"a little later", milliseconds(100), "ISO-10303-21;\n"},
               {"writing nothing", milliseconds(0), ""}};
  for (const auto& c : cases) {
    std::thread writer([&] {
      std::this_thread::sleep_for(c.delay);
      std::ofstream(fifo) << c.content;
    });
    const Result<StepCopy> copied = copy(fifo, {milliseconds(5000), milliseconds(5000), 100000});
    writer.join();
    ASSERT_TRUE(copied) << c.label << ": " << copied.error();
    EXPECT_EQ(read_file(copied->file), c.content) << c.label;
  }
}

TEST_F(StepInputTest, EachBoundEndsTheCopyWithItsOwnMessage) {
  const fs::path fifo = root_ / "nobody.step";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(copy(fifo),
            fail("read " + fifo.string() +
                 ": no writer came within 0.3 seconds (a FIFO that nobody writes to?)"));

  Pipe silent;  // a writer that holds the pipe open and writes nothing
  make(silent);
  EXPECT_EQ(copy(silent.path()),
            fail("read " + silent.path().string() + ": nothing came for 0.3 seconds"));

  Pipe endless;
  make(endless);
  std::thread writer([&] {
    const std::string block(4096, 'x');
    while (::write(endless.write, block.data(), block.size()) > 0) {
    }
  });
  EXPECT_EQ(copy(endless.path()),
            fail("read " + endless.path().string() +
                 ": larger than 100000 bytes, the most a STEP input that is not a regular file "
                 "may hold"));
  ::close(std::exchange(endless.read, -1));  // the writer ends with EPIPE
  writer.join();

  Pipe dripping;  // a writer never silent for long, that never ends
  make(dripping);
  std::thread dripper([&] {
    while (::write(dripping.write, "x", 1) > 0) std::this_thread::sleep_for(milliseconds(50));
  });
  StreamLimits whole = kShort;
  whole.whole = milliseconds(1000);
  EXPECT_EQ(copy(dripping.path(), whole),
            fail("read " + dripping.path().string() +
                 ": not ended after 1 second, the longest a STEP input that is not a regular "
                 "file may take"));
  ::close(std::exchange(dripping.read, -1));
  dripper.join();
  EXPECT_TRUE(fs::is_empty(tmp())) << "no copy is left behind";
}

TEST_F(StepInputTest, ARegularFileIsRefusedByItsSizeOrReadLikeAPipeWhenItsSizeSaysNothing) {
  const fs::path huge = root_ / "huge.step";
  std::ofstream{huge}.close();
  fs::resize_file(huge, std::uintmax_t{20} << 30);  // sparse: nothing is written
  EXPECT_EQ(open_step_source(huge), fail("read " + huge.string() +
                                         ": the file holds 21474836480 bytes, more than the "
                                         "1 GiB a STEP input may hold"));
  fs::resize_file(huge, std::uintmax_t{1} << 30);
  EXPECT_TRUE(open_step_source(huge).has_value()) << "the bound itself is allowed";

  // /proc/version says it holds 0 bytes; it is copied, as far as it goes.
  Result<StepCopy> copied = copy("/proc/version");
  ASSERT_TRUE(copied.has_value()) << copied.error();
  EXPECT_EQ(read_file(copied->file).substr(0, 14), "Linux version ");
}

}  // namespace
}  // namespace ostrel
