#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "util/input_bounds.hpp"
#include "util/private_folder.hpp"
#include "util/result.hpp"
#include "util/unique_fd.hpp"

// The STEP file named by `create --step`, as the converters get it. They need a file they can
// open by name and read as often as they like; a pipe (/dev/stdin, a process substitution such
// as <(…)), a FIFO or a terminal can be read only once, so such an input is copied first.
namespace ostrel {

/// A STEP input as the command line names it.
struct StepSource {
  /// The canonical path of a regular file; the path as typed otherwise (the canonical form of
  /// /dev/fd/63 would be "pipe:[…]", which names nothing). A regular file that has no name any
  /// more (deleted, reached through /dev/fd) counts as otherwise.
  std::filesystem::path path;
  /// The stem of the output name, taken from `path`.
  std::string stem;
  /// For an input that is not a regular file: the input, opened without blocking.
  UniqueFd stream;
};

/// Looks at the input without opening a regular file and without waiting on anything else. A
/// regular file of the kernel's own file systems (/proc, /sys), whose size is not its content,
/// is read like a pipe. Fails with "resolve STEP path {typed}: {system text}" when the path leads
/// nowhere, "read {typed}: Is a directory" or "read {typed}: Is a character device" (other than
/// a terminal, e.g. /dev/zero, which never ends), "read {typed}: the file holds {n} bytes, more
/// than the 1 GiB a STEP input may hold", and "invalid STEP filename: {path}" when the path has
/// no stem that is UTF-8.
Result<StepSource> open_step_source(const std::filesystem::path& typed);

/// The largest STEP input, a regular file or a stream: a larger regular file is refused by its
/// size before anything reads it.
inline constexpr std::uint64_t kLargestStepInput = kMaxStreamedInput;

/// The bounds of copying a stream.
struct StreamLimits {
  /// How long a FIFO may go without a writer: one that nobody opens fails after this.
  std::chrono::milliseconds writer_wait{5000};
  /// How long a writer may go without writing anything.
  std::chrono::milliseconds silence{60000};
  /// The most that is copied: a pipe that never ends must not fill the disk. Real STEP files
  /// stay far below it.
  std::uint64_t max_size = kLargestStepInput;
  /// How long the whole copy may take: a writer that sends a byte now and then, never silent for
  /// long, must not hold the program for ever.
  std::chrono::milliseconds whole{600000};
};

/// The copy of a stream, "input.step" in a private folder; removed with the folder.
struct StepCopy {
  PrivateFolder folder;
  std::filesystem::path file;
};

/// Reads `source.stream` to its end into a new copy in a private folder in `tmp_dir`. A SIGINT,
/// SIGTERM or SIGHUP meanwhile ends the copy with "interrupted" (and is recorded, see
/// util/interruption.hpp). Fails with "read {typed}: …" naming the bound that was passed or the
/// system's text, "write {copy}: {system text}", or the private folder's failure.
Result<StepCopy> copy_step_stream(const StepSource& source, const std::filesystem::path& tmp_dir,
                                  const StreamLimits& limits = {});

}  // namespace ostrel
