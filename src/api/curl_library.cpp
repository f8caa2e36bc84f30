// The libcurl entry points used by the HTTP client, forwarded to the real library, which is
// opened on first use. The program is not linked against libcurl.
#define CURL_DISABLE_TYPECHECK
#include "api/curl_library.hpp"

#include <curl/curl.h>

#include <cstdarg>

#include "util/shared_library.hpp"

namespace ostrel::api::http {
namespace {

struct CurlFunctions {
  CURLcode (*global_init)(long) = nullptr;
  void (*global_cleanup)() = nullptr;
  curl_version_info_data* (*version_info)(CURLversion) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
  CURLcode (*easy_perform)(CURL*) = nullptr;
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
  void (*easy_cleanup)(CURL*) = nullptr;
  const char* (*easy_strerror)(CURLcode) = nullptr;
  curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
  void (*slist_free_all)(curl_slist*) = nullptr;
};

struct Loaded {
  SharedLibrary library{kCurlLibraryName};
  CurlFunctions functions;
  bool complete = false;

  template <typename Fn>
  bool resolve(const char* name, Fn& slot) {
    slot = reinterpret_cast<Fn>(library.symbol(name));
    return slot != nullptr;
  }

  Loaded() {
    CurlFunctions& f = functions;
    complete = resolve("curl_global_init", f.global_init) &&
               resolve("curl_global_cleanup", f.global_cleanup) &&
               resolve("curl_version_info", f.version_info) &&
               resolve("curl_easy_init", f.easy_init) &&
               resolve("curl_easy_setopt", f.easy_setopt) &&
               resolve("curl_easy_perform", f.easy_perform) &&
               resolve("curl_easy_getinfo", f.easy_getinfo) &&
               resolve("curl_easy_cleanup", f.easy_cleanup) &&
               resolve("curl_easy_strerror", f.easy_strerror) &&
               resolve("curl_slist_append", f.slist_append) &&
               resolve("curl_slist_free_all", f.slist_free_all);
  }
};

Loaded& loaded() {
  static Loaded curl;
  return curl;
}

}  // namespace

std::optional<std::string> load_curl_library() {
  if (loaded().complete) return std::nullopt;
  return loaded().library.failure();
}

}  // namespace ostrel::api::http

namespace {

const ostrel::api::http::CurlFunctions* functions() {
  auto& curl = ostrel::api::http::loaded();
  return curl.complete ? &curl.functions : nullptr;
}

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
  const auto* f = functions();
  return f ? f->global_init(flags) : CURLE_FAILED_INIT;
}

void curl_global_cleanup() {
  if (const auto* f = functions()) f->global_cleanup();
}

curl_version_info_data* curl_version_info(CURLversion stamp) {
  const auto* f = functions();
  return f ? f->version_info(stamp) : nullptr;
}

CURL* curl_easy_init() {
  const auto* f = functions();
  return f ? f->easy_init() : nullptr;
}

// libcurl reads the one argument by the option's type range; it is passed on the same way. The
// signature must be the one curl.h declares, with an enum before the "...": clang warns that
// va_start after a parameter whose type promotes is undefined by the letter of the standard, but
// the enum is int-sized and libcurl's own definition does exactly the same.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  const auto* f = functions();
  if (f == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode result;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    result = f->easy_setopt(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    result = f->easy_setopt(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    using AnyFunction = void (*)();
    result = f->easy_setopt(handle, option, va_arg(args, AnyFunction));
  } else if (option < CURLOPTTYPE_BLOB) {
    result = f->easy_setopt(handle, option, va_arg(args, curl_off_t));
  } else {
    result = f->easy_setopt(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return result;
}

CURLcode curl_easy_perform(CURL* handle) {
  const auto* f = functions();
  return f ? f->easy_perform(handle) : CURLE_FAILED_INIT;
}

// Every info query takes a single pointer to where the answer goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  const auto* f = functions();
  if (f == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return f->easy_getinfo(handle, info, out);
}

void curl_easy_cleanup(CURL* handle) {
  if (const auto* f = functions()) f->easy_cleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
  const auto* f = functions();
  return f ? f->easy_strerror(code) : "libcurl is not loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  const auto* f = functions();
  return f ? f->slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
  if (const auto* f = functions()) f->slist_free_all(list);
}

}  // extern "C"
