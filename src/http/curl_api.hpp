#pragma once

#include <curl/curl.h>

#include "util/result.hpp"

// libcurl is opened with dlopen on the first request, so commands that make no request never pay
// for loading and relocating it and the libraries it pulls in. The program is not linked against
// it and defines none of its symbols: every call goes through this table.
namespace ostrel::http {

inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

/// The libcurl functions the HTTP client calls. The two variadic ones are called only through
/// set_option and get_info (curl_calls.hpp), which check the value's type.
struct CurlApi {
  CURLcode (*global_init)(long flags) = nullptr;
  curl_version_info_data* (*version_info)(CURLversion stamp) = nullptr;
  CURL* (*easy_init)() = nullptr;
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...) = nullptr;
  CURLcode (*easy_perform)(CURL* handle) = nullptr;
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...) = nullptr;
  void (*easy_cleanup)(CURL* handle) = nullptr;
  const char* (*easy_strerror)(CURLcode code) = nullptr;
  curl_slist* (*slist_append)(curl_slist* list, const char* text) = nullptr;
  void (*slist_free_all)(curl_slist* list) = nullptr;
};

/// libcurl, loaded and globally initialised once. Fails with "cannot load libcurl.so.4: {why}"
/// when the library or one of the functions above is missing, every time it is asked.
Result<const CurlApi*> curl_api();

}  // namespace ostrel::http
