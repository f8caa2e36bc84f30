#pragma once

#include <filesystem>
#include <string_view>

#include "util/result.hpp"

namespace ostrel {

/// Removes a folder with everything in it, links inside removed, not followed. False when
/// something stays: it could not be removed, or memory ran out while the folder was walked.
bool remove_folder_tree(const std::filesystem::path& path) noexcept;

/// A folder of this process's own, mode 0700 under a fresh random name, so that what is written
/// in it cannot be reached, planted or replaced by other users even in a shared temporary
/// directory. It is removed with everything in it when the object goes.
class PrivateFolder {
 public:
  /// Makes "{parent}/{prefix}XXXXXX". Fails with "create a private folder in {parent}: {system
  /// text}".
  static Result<PrivateFolder> make(const std::filesystem::path& parent, std::string_view prefix);

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  void remove() noexcept;

  std::filesystem::path path_;
};

}  // namespace ostrel
