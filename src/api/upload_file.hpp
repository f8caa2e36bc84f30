#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "api/multipart.hpp"
#include "util/result.hpp"

namespace ostrel {

struct UploadFile {
  std::string filename;  // the last normal component of the path
  // A regular file whose size is its content's is checked now and read from disk as it is
  // sent; any other input (a pipe, process substitution, a file of procfs or sysfs) is read
  // whole into memory first, up to kMaxStreamedInput (util/input_bounds.hpp).
  http::BodyPiece content;
};

/// The file name is worked out before the file is opened: a path without one (the root, ".",
/// "..") or whose name is not UTF-8 fails with "invalid filename: {path}"; a file that cannot be
/// opened, or an input that cannot be read whole, gives "read {path}: {system text}" (a
/// character device such as /dev/zero: "Is a character device"; an input that is not a regular
/// file and goes on past 1 GiB: "larger than 1 GiB, the most an input that is not a regular
/// file may hold"; too large to hold: "out of memory"). The file is closed again before this
/// returns.
Result<UploadFile> read_upload_file(const std::filesystem::path& path);

/// The file as a form part named `field`.
api::FilePart file_part(std::string field, UploadFile file);

/// Appends the file at `path` as a part named `field`, when there is a path; returns the
/// uploaded file name.
Result<std::optional<std::string>> add_file_part(std::vector<api::FilePart>& parts,
                                                 const std::string& field,
                                                 const std::optional<std::filesystem::path>& path);

}  // namespace ostrel
