#pragma once

#include <signal.h>

#include <filesystem>
#include <memory>

#include "util/result.hpp"

namespace ostrel::step2glb {

/// A folder of its own (mode 0700) beside the output, where the glTF writer writes: the GLB as
/// "m.glb" and its own temporary "m.bin.tmp" beside it. The names are short and fixed
/// (".ostrel-step2glb-XXXXXX/m.glb"), so any output name the file system allows fits. The folder
/// is removed with what is left in it when the object goes, and also when SIGINT, SIGTERM or
/// SIGHUP ends the program meanwhile (the handler only unlinks the names fixed beforehand, then
/// ends the program by the signal).
class PrivateFolder {
 public:
  /// Makes the folder beside `glb`; fails with the operating system's text.
  static Result<std::unique_ptr<PrivateFolder>> make(const std::filesystem::path& glb);

  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  /// Where the writer writes the GLB.
  const std::filesystem::path& file() const { return file_; }

  /// Moves the written GLB to `glb`. What is at `glb` is looked at again first, so that a
  /// device, FIFO, folder or link put there meanwhile is refused as it would have been at the
  /// start; a regular file there gives the new file its permission bits (a new output keeps the
  /// umask's). The file is synced before it is renamed.
  Status place(const std::filesystem::path& glb) const;

 private:
  explicit PrivateFolder(std::filesystem::path folder);
  static void on_signal(int sig);

  static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  static inline PrivateFolder* volatile active = nullptr;

  std::filesystem::path path_, file_, bin_;
  struct sigaction saved_[3];
  bool replaced_[3] = {};
};

}  // namespace ostrel::step2glb
