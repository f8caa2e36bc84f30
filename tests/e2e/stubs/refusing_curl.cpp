// A stand-in for libcurl whose curl_easy_setopt refuses the one option named (by number) in
// OSTREL_STUB_REFUSE_OPTION and accepts every other. It never transfers anything.
#include <curl/curl.h>

#include <cstdlib>
#include <new>

namespace {

char version[] = "7.88.1";
curl_version_info_data info{};
int handle_storage;

}  // namespace

extern "C" {

CURLcode curl_global_init(long) { return CURLE_OK; }

curl_version_info_data* curl_version_info(CURLversion) {
  info.version = version;
  return &info;
}

CURL* curl_easy_init() { return &handle_storage; }

CURLcode curl_easy_setopt(CURL*, CURLoption option, ...) {
  const char* refused = std::getenv("OSTREL_STUB_REFUSE_OPTION");
  if (refused != nullptr && std::atol(refused) == static_cast<long>(option)) {
    return CURLE_UNKNOWN_OPTION;
  }
  return CURLE_OK;
}

CURLcode curl_easy_perform(CURL*) { return CURLE_COULDNT_CONNECT; }

CURLcode curl_easy_getinfo(CURL*, CURLINFO, ...) { return CURLE_UNKNOWN_OPTION; }

void curl_easy_cleanup(CURL*) {}

const char* curl_easy_strerror(CURLcode) { return "refused by the stand-in"; }

curl_slist* curl_slist_append(curl_slist* list, const char*) {
  if (list != nullptr) return list;
  return new (std::nothrow) curl_slist{nullptr, nullptr};
}

void curl_slist_free_all(curl_slist* list) { delete list; }

}  // extern "C"
