/*
 * Ties a folder made by mkdtemp to one owner: an empty path_ means nothing is owned, and remove()
 * then does nothing.
 */
#include "util/private_folder.hpp"

#include <stdlib.h>

#include <cerrno>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "util/file.hpp"

namespace ostrel {

namespace fs = std::filesystem;

Result<PrivateFolder> PrivateFolder::make(const fs::path& parent, std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).native();
  // mkdtemp writes the chosen name over the X's in place, so pattern then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return fail("create a private folder in " + parent.string() + ": " + os_error_text(errno));
  }
  return PrivateFolder(fs::path(std::move(pattern)));
}

// A moved-from path is unspecified; exchange empties it, so the source removes nothing.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

PrivateFolder::~PrivateFolder() { remove(); }

bool remove_folder_tree(const fs::path& path) noexcept {
  try {
    std::error_code error;
    // Can throw bad_alloc despite the error_code; leaving a noexcept function that way would end
    // the program.
    fs::remove_all(path, error);
    return !error;
  } catch (const std::exception&) {
    return false;
  }
}

void PrivateFolder::remove() noexcept {
  if (path_.empty()) return;
  // What cannot be removed stays; the folder is private.
  remove_folder_tree(path_);
  path_.clear();
}

}  // namespace ostrel
