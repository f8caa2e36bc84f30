#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "util/result.hpp"
#include "util/unique_fd.hpp"

// The two paths the converter is given, checked before OpenCASCADE sees either: the input must
// be a regular file, which the converter opens without blocking (a FIFO would hold open() until
// a writer came); the output must be absent or a regular file, so that a device, a FIFO or a
// folder there is never replaced and a symbolic link there is never followed.
namespace ostrel::step2glb {

/// Opens a regular file for reading, following links, without blocking: fails with "is a FIFO,
/// not a regular file" and the like, or the operating system's text.
Result<UniqueFd> open_regular_file(const std::filesystem::path& path);

/// Opens the STEP file as open_regular_file() does and fails for an empty one too ("the file is
/// empty"); the failures start "read STEP: ".
Result<UniqueFd> open_input(const std::filesystem::path& step);

/// Looks at what is at the output path without following a link there: nothing (nullopt), or a
/// regular file, whose permission bits are returned. Fails for anything else ("is a symbolic
/// link, which is not followed", "is a character device, not a regular file") and with the
/// operating system's text when the path cannot be looked at.
Result<std::optional<mode_t>> check_output(const std::filesystem::path& glb);

}  // namespace ostrel::step2glb
