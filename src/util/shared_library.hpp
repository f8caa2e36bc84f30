#pragma once

#include <optional>
#include <string>

namespace ostrel {

/// A shared library opened with dlopen on first use and kept open until the process ends, so a
/// program pays for loading and relocating it only when it is needed. Callers keep an explicit
/// table of the functions they use and fill it once with bind().
class SharedLibrary {
 public:
  explicit SharedLibrary(const char* soname) : soname_(soname) {}
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  /// The address of `name`, opening the library first if needed; null when the library cannot
  /// be opened or lacks the symbol (failure() then tells why).
  void* symbol(const char* name);

  /// Sets `slot` to the function `name`, or to null (failure() then tells why).
  template <class Function>
  void bind(const char* name, Function*& slot) {
    slot = reinterpret_cast<Function*>(symbol(name));
  }

  /// Why the library or a symbol asked for could not be had: "cannot load {soname}: {reason}";
  /// empty while all went well.
  const std::optional<std::string>& failure() const { return failure_; }

 private:
  const char* soname_;
  void* handle_ = nullptr;
  bool tried_ = false;
  std::optional<std::string> failure_;
};

}  // namespace ostrel
