/*
 * Turns a local path into a named, fully loaded file and, for commands that send forms, into a
 * multipart part. The name is checked before the content is read, so a bad path costs no reading.
 */
#include "commands/upload_file.hpp"

#include <string_view>

#include "util/file.hpp"
#include "util/utf8.hpp"

namespace ostrel {
namespace {

// The last normal component: separators and "." components are skipped; a path that ends in
// ".." or has no component at all has no file name.
std::optional<std::string> file_name_of(const std::string& path) {
  std::optional<std::string> last;
  std::size_t at = 0;
  // `<=` lets the scan handle the empty part after a trailing separator, which is then skipped:
  // "a/b/" gives "b".
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + at, end - at);
    if (part == "..") {
      // Forgets the name found so far, so "a/b/.." has none, while "a/../b" still gives "b".
      last.reset();
    } else if (!part.empty() && part != ".") {
      last = std::string(part);
    }
    at = end + 1;
  }
  return last;
}

}  // namespace

Result<UploadFile> read_upload_file(const std::filesystem::path& path) {
  // For messages only; the file is opened through the original path, whose bytes may not be valid
  // UTF-8.
  const std::string shown = utf8::to_lossy(path.native());
  const auto name = file_name_of(path.native());
  if (!name || !utf8::is_valid(*name)) return fail("invalid filename: " + shown);
  auto content = read_file(path);
  if (!content) return fail("read " + shown + ": " + content.error());
  return UploadFile{*name, std::move(*content)};
}

Result<std::optional<std::string>> add_file_part(std::vector<api::FilePart>& parts,
                                                 const std::string& field,
                                                 const std::optional<std::filesystem::path>& path) {
  // No path is a success with no name, and `parts` stays as it was.
  if (!path) return std::optional<std::string>();
  auto file = read_upload_file(*path);
  if (!file) return fail(file.error());
  // Only the content is moved out, so `filename` is still there to return. A failed read has
  // returned earlier, before `parts` changed.
  parts.push_back({field, file->filename, std::move(file->content)});
  return std::optional<std::string>(file->filename);
}

}  // namespace ostrel
