#pragma once

#include <signal.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstddef>
#include <filesystem>
#include <memory>

#include "util/result.hpp"

namespace ostrel::step2glb {

/// A folder of its own (mode 0700) beside the output, where the glTF writer writes: the GLB as
/// "m.glb" and its own temporary "m.bin.tmp" beside it. The names are short and fixed
/// (".ostrel-step2glb-XXXXXX/m.glb"), so any output name the file system allows fits. The folder
/// is removed with what is left in it when the object goes, and also when a signal ends the
/// program meanwhile: every signal whose default is to end the program and that can be caught
/// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, the real-time ones and
/// the rest), unless it was ignored when the folder was made. The handler only unlinks the names
/// fixed beforehand, then ends the program by the signal. SIGXCPU and the faults that end the
/// program with one line of its own (cpu_limit.hpp, fatal_signals.hpp) remove the folder through
/// remove_active().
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

  /// Removes the folder of the object that exists now, if any, with the files the writer writes
  /// there; safe in a signal handler.
  static void remove_active() noexcept;

 private:
  PrivateFolder();
  static void on_signal(int sig);

  // Room for the signals that end the program: the standard ones and the real-time ones.
  static constexpr std::size_t kMostSignals = 64;
  static inline PrivateFolder* volatile active = nullptr;

  std::filesystem::path path_, file_, bin_;
  // The same names for the handler, each written before what it names can exist; stage_ says
  // which are: 1 the folder's (which may not exist yet), 2 the files' too.
  std::array<char, PATH_MAX> folder_name_{}, file_name_{}, bin_name_{};
  std::atomic<int> stage_{0};
  std::array<int, kMostSignals> signals_{};
  std::array<struct sigaction, kMostSignals> saved_{};
  std::size_t replaced_ = 0;
};

}  // namespace ostrel::step2glb
