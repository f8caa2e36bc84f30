#pragma once

#include <optional>
#include <string>

namespace ostrel {

/// A shared library opened with dlopen on first use and kept open until the process ends, so a
/// program pays for loading and relocating it only when it is needed.
class SharedLibrary {
 public:
  explicit SharedLibrary(const char* soname) : soname_(soname) {}
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  /// The address of `name`, opening the library first if needed; null when the library cannot
  /// be opened or lacks the symbol (failure() then tells why).
  void* symbol(const char* name);

  /// Why the library or a symbol asked for could not be had; empty while all went well.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  const char* soname_;
  void* handle_ = nullptr;
  bool tried_ = false;
  std::optional<std::string> failure_;
};

}  // namespace ostrel
