/*
 * Opens the library on the first lookup and caches the result, so a failed load is never retried.
 */
#include "util/shared_library.hpp"

#include <dlfcn.h>

namespace ostrel {

void* SharedLibrary::symbol(const char* name) {
  if (!tried_) {
    tried_ = true;
    handle_ = dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
      const char* why = dlerror();
      failure_ = std::string("cannot load ") + soname_ + ": " + (why ? why : "unknown error");
    }
  }
  if (handle_ == nullptr) return nullptr;
  void* address = dlsym(handle_, name);
  // Only the first missing symbol is recorded; later ones still return null.
  if (address == nullptr && !failure_) {
    failure_ = std::string("cannot load ") + soname_ + ": it has no symbol " + name;
  }
  return address;
}

}  // namespace ostrel
