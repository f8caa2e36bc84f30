/*
 * Turns a path on disk into a named form part: the file is checked first, then its name and
 * content are moved into the part. The content is either a checked snapshot of the file or bytes
 * already held in memory, and the steps after reading treat both alike. A failure returns before
 * the list of parts is touched.
 */
#include "api/upload_file.hpp"

#include <string_view>

#include "util/file.hpp"
#include "util/path_components.hpp"
#include "util/utf8.hpp"

namespace ostrel {
namespace {

// The last normal component; a path that ends in ".." or has no component has no file name.
std::optional<std::string> file_name_of(const std::string& path) {
  const std::vector<std::string_view> parts = path_components(path);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

}  // namespace

Result<UploadFile> read_upload_file(const std::filesystem::path& path) {
  const std::string shown = utf8::to_lossy(path.native());
  const auto name = file_name_of(path.native());
  // Validity is tested on the native name, because the lossy conversion behind `shown` would
  // already have hidden a bad byte.
  if (!name || !utf8::is_valid(*name)) return fail("invalid filename: " + shown);
  auto input = check_input(path);
  if (!input) return fail("read " + shown + ": " + input.error());
  if (const FileSnapshot* checked = std::get_if<FileSnapshot>(&*input)) {
    return UploadFile{*name, http::FileSource{path.native(), shown, *checked}};
  }
  return UploadFile{*name, http::SharedBytes(std::move(std::get<std::string>(*input)))};
}

api::FilePart file_part(std::string field, UploadFile file) {
  return {std::move(field), std::move(file.filename), std::move(file.content)};
}

Result<std::optional<std::string>> add_file_part(std::vector<api::FilePart>& parts,
                                                 const std::string& field,
                                                 const std::optional<std::filesystem::path>& path) {
  // No path is a success holding no name, which callers can tell from a failure.
  if (!path) return std::optional<std::string>();
  auto file = read_upload_file(*path);
  if (!file) return fail(file.error());
  // Copied first, since the next line moves the file's name away.
  std::string filename = file->filename;
  parts.push_back(file_part(field, std::move(*file)));
  return std::optional<std::string>(std::move(filename));
}

}  // namespace ostrel
