/*
 * Opens libcurl on the first call to curl_api(), binds its functions into one table and
 * initialises it globally. The function-local static makes concurrent first callers wait for that
 * single load, and later calls return the same table or the same failure.
 */
#include "http/curl_api.hpp"

#include "util/shared_library.hpp"

namespace ostrel::http {
namespace {

struct LoadedCurl {
  SharedLibrary library{kCurlLibraryName};
  CurlApi api;
  std::optional<std::string> failure;

  LoadedCurl() {
    library.bind("curl_global_init", api.global_init);
    library.bind("curl_version_info", api.version_info);
    library.bind("curl_easy_init", api.easy_init);
    library.bind("curl_easy_setopt", api.easy_setopt);
    library.bind("curl_easy_perform", api.easy_perform);
    library.bind("curl_easy_getinfo", api.easy_getinfo);
    library.bind("curl_easy_cleanup", api.easy_cleanup);
    library.bind("curl_easy_strerror", api.easy_strerror);
    library.bind("curl_slist_append", api.slist_append);
    library.bind("curl_slist_free_all", api.slist_free_all);
    failure = library.failure();
    // Checked in this order because global_init may still be null when loading or binding failed.
    if (!failure && api.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      failure = std::string("cannot initialise ") + kCurlLibraryName;
    }
  }
};

}  // namespace

Result<const CurlApi*> curl_api() {
  static const LoadedCurl curl;
  if (curl.failure) return fail(*curl.failure);
  return &curl.api;
}

}  // namespace ostrel::http
