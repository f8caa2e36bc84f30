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
  std::string content;   // the whole file
};

/// The file name is worked out before the file is opened: a path without one (the root, ".",
/// "..") or whose name is not UTF-8 fails with "invalid filename: {path}"; a read failure gives
/// "read {path}: {system text}".
Result<UploadFile> read_upload_file(const std::filesystem::path& path);

/// Appends the file at `path` as a part named `field`, when there is a path; returns the
/// uploaded file name.
Result<std::optional<std::string>> add_file_part(std::vector<api::FilePart>& parts,
                                                 const std::string& field,
                                                 const std::optional<std::filesystem::path>& path);

}  // namespace ostrel
