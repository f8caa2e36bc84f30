#include "http/hop_options.hpp"

#include <algorithm>
#include <optional>

#include "http/ca_bundle.hpp"
#include "http/curl_calls.hpp"
#include "util/text.hpp"

namespace ostrel::http {
namespace {

// Large transfers take fewer, bigger reads and writes than with libcurl's 16 KiB default.
constexpr long kReceiveBufferSize = 512L * 1024;
constexpr long kSendBufferSize = 2L * 1024 * 1024;

// Sets options one after another and keeps the first refusal.
class Options {
 public:
  Options(const CurlApi& curl, CURL* handle) : curl_(curl), handle_(handle) {}

  // `value` has the type libcurl reads for the option, or the call does not compile.
  template <CURLoption option, OptionValue<option> T>
  void set(const char* name, T value) {
    if (failure_) return;
    const CURLcode code = set_option<option>(curl_, handle_, value);
    if (code != CURLE_OK) {
      failure_ =
          transport_failure(FailureKind::NetworkError, std::string("libcurl refused ") + name +
                                                           ": " + curl_.easy_strerror(code));
    }
  }

  void fail(TransportFailure failure) {
    if (!failure_) failure_ = std::move(failure);
  }
  const std::optional<TransportFailure>& failure() const { return failure_; }

 private:
  const CurlApi& curl_;
  CURL* handle_;
  std::optional<TransportFailure> failure_;
};

#define OSTREL_SET(options, option, value) (options).set<option>(#option, value)

std::string user_agent(const CurlApi& curl) {
  const curl_version_info_data* info = curl.version_info(CURLVERSION_NOW);
  return std::string("libcurl/") + (info && info->version ? info->version : LIBCURL_VERSION);
}

// Where to, over what, and trusting whom: only the built-in roots, never a proxy.
void set_route(Options& o, const ArmedLimits& armed, HopSetup& setup) {
  OSTREL_SET(o, CURLOPT_URL, setup.href.c_str());
  OSTREL_SET(o, CURLOPT_PROTOCOLS_STR, "http,https");
  OSTREL_SET(o, CURLOPT_FOLLOWLOCATION, 0L);
  OSTREL_SET(o, CURLOPT_PATH_AS_IS, 1L);  // the path is already normalised
  OSTREL_SET(o, CURLOPT_PROXY, "");
  OSTREL_SET(o, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  OSTREL_SET(o, CURLOPT_CAINFO_BLOB, &setup.roots);
  OSTREL_SET(o, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  OSTREL_SET(o, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  OSTREL_SET(o, CURLOPT_SSL_VERIFYPEER, 1L);
  OSTREL_SET(o, CURLOPT_SSL_VERIFYHOST, 2L);
  OSTREL_SET(o, CURLOPT_NOSIGNAL, 1L);
  OSTREL_SET(o, CURLOPT_TIMEOUT_MS, static_cast<long>(armed.left.count()));
  OSTREL_SET(o, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(armed.connect.count()));
  OSTREL_SET(o, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  OSTREL_SET(o, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferSize);
  // The answer's content coding is decoded by the client itself (content_coding.hpp), which
  // asks for gzip in a header of its own.
  OSTREL_SET(o, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // A name lookup still running when a time limit passes is left behind, not waited for: the
  // threaded resolver would otherwise hold the handle's cleanup until the system's own lookup
  // gives up, minutes later.
  OSTREL_SET(o, CURLOPT_QUICK_EXIT, 1L);
  OSTREL_SET(o, CURLOPT_USERAGENT, setup.agent.c_str());
  OSTREL_SET(o, CURLOPT_ERRORBUFFER, setup.error_buffer);
}

void set_callbacks(Options& o, HopState& hop) {
  void* self = &hop;
  OSTREL_SET(o, CURLOPT_HEADERFUNCTION, &on_header);
  OSTREL_SET(o, CURLOPT_HEADERDATA, self);
  OSTREL_SET(o, CURLOPT_WRITEFUNCTION, &on_body);
  OSTREL_SET(o, CURLOPT_WRITEDATA, self);
  if (hop.policy->progress.update) {
    OSTREL_SET(o, CURLOPT_XFERINFOFUNCTION, &on_progress);
    OSTREL_SET(o, CURLOPT_XFERINFODATA, self);
    OSTREL_SET(o, CURLOPT_NOPROGRESS, 0L);
  }
}

void set_method(Options& o, HopState& hop, const std::string& method) {
  if (method == "GET") {
    OSTREL_SET(o, CURLOPT_HTTPGET, 1L);
  } else if (method == "POST") {
    void* self = &hop;
    OSTREL_SET(o, CURLOPT_POST, 1L);
    OSTREL_SET(o, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.upload.size()));
    OSTREL_SET(o, CURLOPT_READFUNCTION, &on_read);
    OSTREL_SET(o, CURLOPT_READDATA, self);
    OSTREL_SET(o, CURLOPT_SEEKFUNCTION, &on_seek);
    OSTREL_SET(o, CURLOPT_SEEKDATA, self);
  } else {
    OSTREL_SET(o, CURLOPT_CUSTOMREQUEST, method.c_str());
  }
}

// "Accept-Encoding: gzip", the caller's headers, then the ones libcurl would add by itself and
// must not: "Expect" (no 100-continue round trip) and, when the caller set none, "Content-Type".
void set_headers(Options& o, const CurlApi& curl, const Request& request, HopSetup& setup) {
  bool has_content_type = false;
  const auto append = [&](const std::string& line) {
    curl_slist* longer = curl.slist_append(setup.headers.get(), line.c_str());
    if (longer == nullptr) return false;
    // The longer list begins with the old one: it takes over the old list's nodes.
    (void)setup.headers.release();
    setup.headers.reset(longer);
    return true;
  };
  bool complete = append("Accept-Encoding: gzip");
  for (const Header& header : request.headers) {
    has_content_type = has_content_type || ascii_iequals(header.name, "Content-Type");
    complete = complete && append(header_line(header));
  }
  complete = complete && append("Expect:");
  if (!has_content_type) complete = complete && append("Content-Type:");
  if (!complete) o.fail(transport_failure(FailureKind::NetworkError, "out of memory"));
  OSTREL_SET(o, CURLOPT_HTTPHEADER, setup.headers.get());
}

}  // namespace

ArmedLimits arm_limits(std::chrono::milliseconds left, const TimeLimits& limits) {
  const auto connect = std::chrono::duration_cast<std::chrono::milliseconds>(limits.connect);
  return {left, std::min(left, connect), connect < left};
}

std::string header_line(const Header& header) {
  const bool blank = std::all_of(header.value.begin(), header.value.end(),
                                 [](char c) { return c == ' ' || c == '\t'; });
  if (blank) return header.name + ";";
  return header.name + ": " + header.value;
}

std::expected<void, TransportFailure> configure(HopState& hop, const Request& request,
                                                const url::Url& target, const ArmedLimits& armed,
                                                HopSetup& setup) {
  setup.href = target.href_without_fragment();
  setup.agent = user_agent(*hop.curl);
  const std::string_view roots =
      hop.policy->settings.roots.empty() ? mozilla_root_bundle() : hop.policy->settings.roots;
  setup.roots = curl_blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};

  Options options(*hop.curl, hop.handle);
  set_route(options, armed, setup);
  set_callbacks(options, hop);
  set_method(options, hop, request.method);
  set_headers(options, *hop.curl, request, setup);
  if (options.failure()) return std::unexpected(*options.failure());
  return {};
}

}  // namespace ostrel::http
