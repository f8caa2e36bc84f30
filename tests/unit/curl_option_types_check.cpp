// Compiled by the tests, never run (tests/unit/CMakeLists.txt). Without OSTREL_REFUSED the file
// must compile; with each numbered case the compiler must refuse it, since the value has not the
// type libcurl reads for the option. A refusal therefore comes from the value's type alone.
#include <cstddef>

#include "http/curl_calls.hpp"

namespace {

std::size_t write_callback(char*, std::size_t, std::size_t, void*) noexcept { return 0; }
int not_a_write_callback(void*) { return 0; }

}  // namespace

void set_options(const ostrel::http::CurlApi& curl, CURL* handle) {
  using ostrel::http::get_info;
  using ostrel::http::set_option;
#if !defined(OSTREL_REFUSED)
  set_option<CURLOPT_TIMEOUT_MS>(curl, handle, 5L);
  set_option<CURLOPT_POSTFIELDSIZE_LARGE>(curl, handle, curl_off_t{5});
  set_option<CURLOPT_URL>(curl, handle, "http://127.0.0.1/");
  set_option<CURLOPT_CAINFO>(curl, handle, nullptr);
  set_option<CURLOPT_WRITEFUNCTION>(curl, handle, &write_callback);
  long code = 0;
  get_info<CURLINFO_RESPONSE_CODE>(curl, handle, &code);
#elif OSTREL_REFUSED == 1  // an int where libcurl reads a long
  set_option<CURLOPT_TIMEOUT_MS>(curl, handle, 5);
#elif OSTREL_REFUSED == 2  // an int where libcurl reads a curl_off_t
  set_option<CURLOPT_POSTFIELDSIZE_LARGE>(curl, handle, 5);
#elif OSTREL_REFUSED == 3  // a bool where libcurl reads a long
  set_option<CURLOPT_NOSIGNAL>(curl, handle, true);
#elif OSTREL_REFUSED == 4  // a long where libcurl reads a pointer
  set_option<CURLOPT_URL>(curl, handle, 0L);
#elif OSTREL_REFUSED == 5  // a pointer where libcurl reads a long
  set_option<CURLOPT_NOSIGNAL>(curl, handle, "1");
#elif OSTREL_REFUSED == 6  // a function that is not the option's callback type
  set_option<CURLOPT_WRITEFUNCTION>(curl, handle, &not_a_write_callback);
#elif OSTREL_REFUSED == 7  // an int where libcurl stores a long
  int code = 0;
  get_info<CURLINFO_RESPONSE_CODE>(curl, handle, &code);
#endif
}
