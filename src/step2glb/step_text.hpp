#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "util/result.hpp"

// The STEP text (ISO 10303-21) as OpenCASCADE's reader gets it. Its parser is slow or unsafe on
// some text that is no STEP at all: an entity number that does not fit its int, a NUL byte (its
// scanner's end-of-buffer mark, which left it building shapes from garbage), a parameter list of
// many thousand items (its time grows with the square of the length), a long comment (the same,
// and one of 32 KiB or more fails the whole file). The converter reads the text first, in pieces
// of a fixed size, and refuses such text before OpenCASCADE sees it; the STEP file itself reaches
// OpenCASCADE through a stream that leaves the comments out.
namespace ostrel::step2glb {

/// The largest entity number the converter passes on.
inline constexpr std::uint64_t kLargestEntityNumber = 2147483647;  // 2^31 - 1
/// The most parameters one list holds (the items between one pair of parentheses).
inline constexpr std::uint64_t kLongestList = 100'000;
/// The most parameters all lists of a file hold, each counted by its own length: the parser's
/// work, which grows with the square of a list's length, stays within that of a few long lists.
inline constexpr std::uint64_t kMostListWork = std::uint64_t{20'000} * 1'000'000;
/// The deepest lists are nested in each other.
inline constexpr std::size_t kDeepestList = 100;
/// The longest comment a part file may hold, and the most all part files of a model hold
/// together: OpenCASCADE reads part files itself, comments and all.
inline constexpr std::uint64_t kLongestPartFileComment = 1024;
inline constexpr std::uint64_t kMostPartFileComments = std::uint64_t{256} * 1024;
/// The largest STEP file the converter reads, and the most its part files hold together.
inline constexpr std::uint64_t kLargestStepText = std::uint64_t{1} << 30;

/// Reads the `size` bytes of STEP text in `fd` (from its start; the offset is not used) and fails
/// when it is no text OpenCASCADE may be given: "names entity #2147483648, past 2147483647, the
/// largest entity number OpenCASCADE can hold", "malformed STEP text at byte 12: …", a list
/// past its bounds, or a file that holds more or less than `size` bytes. For a part file,
/// `part_file_comments` holds the bytes of comments the model's part files held so far, to which
/// this file's are added, and a comment longer than kLongestPartFileComment, or comments past
/// kMostPartFileComments in all, fail too. A failed read fails with the operating system's text.
Status check_step_text(int fd, std::uint64_t size, std::uint64_t* part_file_comments = nullptr);

/// The STEP text of `fd` (its `size` bytes, from its start) without its comments, each replaced
/// by a space, for OpenCASCADE's reader to read as a stream. The text is checked as
/// check_step_text() checks a model, while it is read; where it fails, the stream ends and
/// failure() says why. Holds two pieces of the text at most.
class StepTextStream : public std::streambuf {
 public:
  StepTextStream(int fd, std::uint64_t size);
  StepTextStream(const StepTextStream&) = delete;
  StepTextStream& operator=(const StepTextStream&) = delete;
  ~StepTextStream() override;

  /// Empty while the text read so far is fine.
  const std::string& failure() const { return failure_; }

 protected:
  int_type underflow() override;

 private:
  friend Status check_step_text(int fd, std::uint64_t size, std::uint64_t* part_file_comments);
  struct Scan;
  int fd_;
  std::uint64_t size_;
  std::uint64_t offset_ = 0;
  bool ended_ = false;
  std::vector<char> piece_;
  std::string text_;
  std::string failure_;
  std::unique_ptr<Scan> scan_;
};

}  // namespace ostrel::step2glb
