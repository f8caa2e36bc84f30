/*
 * Sends a request through libcurl and follows redirects itself, under one deadline that covers all
 * hops. perform checks the headers and the URL, then loops: each turn makes a fresh Hop, and
 * send_once configures a new handle whose callbacks write the status, redirect target and body
 * into that Hop. The flags left there tell send_once whether an aborted transfer was intended, and
 * tell perform whether to go round again with a new target. A failure before the head is complete
 * comes back as a TransportFailure, while a final answer's body that breaks off later is recorded
 * inside the Answer.
 */
#include "api/http_client.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "api/ca_bundle.hpp"
#include "api/curl_library.hpp"
#include "api/progress.hpp"
#include "api/redirect.hpp"
#include "api/response_head.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace ostrel::api::http {
namespace {

using Clock = std::chrono::steady_clock;

struct CurlRuntime {
  CurlRuntime() { curl_global_init(CURL_GLOBAL_DEFAULT); }
  ~CurlRuntime() { curl_global_cleanup(); }
};

// The local static makes global setup happen once, on first use, and its cleanup run at exit.
// send_once loads the library first, so the library object is constructed earlier and destroyed
// later than this one, and the cleanup call still finds it.
void ensure_curl() { static CurlRuntime runtime; }

// Refusing CR and LF keeps a value from starting a header line of its own; an empty value passes.
bool valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

std::string user_agent() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  return std::string("libcurl/") + (info && info->version ? info->version : LIBCURL_VERSION);
}

constexpr long kReceiveBufferSize = 512 * 1024;
constexpr long kSendBufferSize = 2 * 1024 * 1024;

TransportFailure failure(FailureKind kind, std::string detail, std::string underlying = "") {
  TransportFailure f;
  f.kind = kind;
  f.detail = std::move(detail);
  f.underlying = std::move(underlying);
  return f;
}

// The whole-request time limit passed, on whichever hop.
TransportFailure whole_limit_failure() {
  TransportFailure f = failure(FailureKind::NetworkError,
                               "operation timed out: the request did not complete within " +
                                   std::to_string(time_limits().request.count()) + " seconds");
  f.timed_out = true;
  return f;
}

// State of one hop: one request and the one answer it gets.
struct Hop {
  CURL* handle = nullptr;
  std::string_view method;
  const Policy* policy = nullptr;

  // Answer.
  long status = 0;
  bool headers_done = false;
  std::optional<std::string> location;
  bool redirect = false;      // a redirect answer that will be followed: its body is dropped
  bool error_status = false;  // a failure status: body kept up to the limit
  bool stop_after_headers = false;
  // Set only when on_body aborts on purpose; an answer without a body ends normally and leaves it
  // false.
  bool stopped = false;
  bool too_large = false;
  std::optional<TransportFailure> bad_head;  // a line of the head this client will not use
  std::string body;

  // Progress of a large upload or download, shown only on a terminal.
  ProgressLine progress;

  // Request body.
  const std::vector<std::string_view>* pieces = nullptr;
  std::size_t piece = 0;
  std::size_t offset = 0;

  void headers_complete() {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    if (code >= 100 && code < 200) return;  // an interim answer; the real one follows
    status = code;
    headers_done = true;
    // A redirect needs both a Location and a status that redirected_method accepts for this
    // method; otherwise the answer is final.
    redirect = location.has_value() && redirected_method(method, status).has_value();
    if (redirect) return;
    if (status >= policy->failure_status) {
      error_status = true;
    } else if (policy->body == BodyUse::StatusOnly) {
      stop_after_headers = true;
    } else if (policy->body == BodyUse::Whole) {
      curl_off_t length = -1;
      curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // The length is -1 when unknown, and then nothing is reserved. For a gzip answer it counts
      // compressed bytes, so the body may still grow past it.
      if (length > 0) body.reserve(static_cast<std::size_t>(length));
    }
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
    Hop& hop = *static_cast<Hop*>(self);
    const std::string_view line(data, size * count);
    if (auto fault = check_head_line(line)) {
      // libcurl would report only a write error, so the reason is kept here for send_once to
      // prefer.
      hop.bad_head = std::move(fault);
      return 0;  // ends the transfer
    }
    if (line.starts_with("HTTP/")) {
      // A new status line can follow an interim answer; forgetting the earlier Location keeps it
      // from being applied to the final one.
      hop.location.reset();
      hop.headers_done = false;
    } else if (line == "\r\n" || line == "\n") {
      hop.headers_complete();
    } else if (const std::size_t colon = line.find(':');
               colon != std::string_view::npos &&
               ascii_iequals(line.substr(0, colon), "location")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' ||
                                value.back() == ' ' || value.back() == '\t')) {
        value.remove_suffix(1);
      }
      // The line is in libcurl's buffer, so the value is copied; "Location: /a \r\n" leaves "/a".
      hop.location = std::string(value);
    }
    return size * count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    Hop& hop = *static_cast<Hop*>(self);
    const std::size_t n = size * count;
    // Claiming the bytes as consumed lets the transfer finish normally, so a redirect reaches
    // perform as a plain answer.
    if (hop.redirect) return n;
    if (hop.stop_after_headers) {
      hop.stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    // Tested before appending, so the kept text never exceeds the limit; a body of exactly the
    // limit passes. Going over discards everything gathered, and the answer carries only its
    // status and the flag.
    if (hop.error_status && hop.body.size() + n > kErrorBodyLimit) {
      hop.too_large = true;
      hop.body.clear();
      hop.body.shrink_to_fit();
      return CURL_WRITEFUNC_ERROR;
    }
    // The sink gets no bytes of an answer with a failure status; those fall through to be
    // collected in body.
    if (hop.policy->body == BodyUse::Streamed && !hop.error_status) {
      hop.policy->sink(std::string_view(data, n));
      return n;
    }
    hop.body.append(data, n);
    return n;
  }

  // Fills libcurl's buffer across piece borders and remembers where it stopped; returning 0 marks
  // the end. With pieces of 3 and 5 bytes and room for 4, the first call copies 3 + 1 and leaves
  // piece 1 at offset 1, the second copies 4, the third returns 0. An empty piece copies nothing
  // but still advances, so the loop cannot stall.
  static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self) {
    Hop& hop = *static_cast<Hop*>(self);
    const std::size_t room = size * count;
    std::size_t written = 0;
    while (written < room && hop.piece < hop.pieces->size()) {
      const std::string_view current = (*hop.pieces)[hop.piece];
      const std::size_t n = std::min(room - written, current.size() - hop.offset);
      std::memcpy(buffer + written, current.data() + hop.offset, n);
      written += n;
      hop.offset += n;
      if (hop.offset == current.size()) {
        ++hop.piece;
        hop.offset = 0;
      }
    }
    return written;
  }

  static int on_transfer(void* self, curl_off_t down_total, curl_off_t down_now,
                         curl_off_t up_total, curl_off_t up_now) {
    Hop& hop = *static_cast<Hop*>(self);
    // Upload progress wins until the last byte has gone, then the same line turns to the download;
    // down_total is 0 while its size is unknown.
    if (up_total > 0 && up_now < up_total) {
      hop.progress.report(static_cast<std::uint64_t>(up_now), static_cast<std::uint64_t>(up_total));
    } else if (down_now > 0 && !hop.redirect) {
      hop.progress.report(static_cast<std::uint64_t>(down_now),
                          static_cast<std::uint64_t>(down_total));
    }
    return 0;
  }

  // libcurl rewinds when it has to send the body again, for instance after a reused connection
  // proved dead. Only the start can be reached, which resets the cursor of on_read.
  static int on_seek(void* self, curl_off_t where, int origin) {
    Hop& hop = *static_cast<Hop*>(self);
    if (origin != SEEK_SET || where != 0) return CURL_SEEKFUNC_CANTSEEK;
    hop.piece = 0;
    hop.offset = 0;
    return CURL_SEEKFUNC_OK;
  }
};

struct HandleCloser {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListCloser {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Maps a libcurl failure to the fixed vocabulary. Time limits are worded here, since libcurl's
// own text counts one hop only.
TransportFailure map_failure(CURLcode code, const char* error_buffer, bool whole_limit_passed,
                             bool connected) {
  const std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  switch (code) {
    case CURLE_URL_MALFORMAT:
      return failure(FailureKind::BadUrl, detail);
    case CURLE_COULDNT_RESOLVE_HOST:
      return failure(FailureKind::DnsFailed, detail);
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return failure(FailureKind::ConnectionFailed, detail);
    // The scheme is checked before anything is sent, so an unsupported protocol here is an
    // answer that is not HTTP/1.x at all.
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
      return failure(detail.find("eader") != std::string::npos ||
                             detail.find("Content-Length") != std::string::npos
                         ? FailureKind::BadHeader
                         : FailureKind::BadStatus,
                     detail);
    case CURLE_OPERATION_TIMEDOUT: {
      // Tested first, because each hop's own timeout is the time left of the whole limit, so the
      // same code can mean either case.
      if (whole_limit_passed) return whole_limit_failure();
      if (!connected) {
        return failure(FailureKind::ConnectionFailed,
                       "connection timed out after " +
                           std::to_string(time_limits().connect.count()) + " seconds");
      }
      return failure(FailureKind::NetworkError, detail);
    }
    default:
      return failure(FailureKind::NetworkError, detail);
  }
}

// Sends one request to `target` and collects its answer.
std::expected<Answer, TransportFailure> send_once(const Request& request, const url::Url& target,
                                                  const Policy& policy, Clock::time_point deadline,
                                                  Hop& hop) {
  if (auto why = load_curl_library())
    return std::unexpected(failure(FailureKind::NetworkError, *why));
  ensure_curl();
  std::unique_ptr<CURL, HandleCloser> handle(curl_easy_init());
  if (!handle)
    return std::unexpected(failure(FailureKind::NetworkError, "cannot create an HTTP client"));
  CURL* h = handle.get();
  hop.handle = h;
  hop.method = request.method;
  hop.policy = &policy;
  hop.pieces = &request.body;

  const auto remaining =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // To libcurl a timeout of 0 means no limit, so an exhausted budget must be caught before it
  // reaches the option below.
  if (remaining <= 0) return std::unexpected(whole_limit_failure());
  const long connect_limit = static_cast<long>(
      std::min<long long>(remaining, std::chrono::milliseconds(time_limits().connect).count()));

  char error_buffer[CURL_ERROR_SIZE] = {};
  const std::string href = target.href_without_fragment();
  const curl_blob roots{const_cast<char*>(mozilla_root_bundle().data()),
                        mozilla_root_bundle().size(), CURL_BLOB_NOCOPY};
  const std::string agent = user_agent();

  curl_easy_setopt(h, CURLOPT_URL, href.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // perform follows redirects, so that it can check each target's scheme and drop headers between
  // hops.
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L);  // the path is already normalised
  // An empty string disables proxies, including those named by environment variables.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Large transfers take fewer, bigger reads and writes than with libcurl's 16 KiB default.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(h, CURLOPT_UPLOAD_BUFFERSIZE, kSendBufferSize);
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(h, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining));
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, connect_limit);
  curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &roots);
  // Clearing both default paths leaves the blob as the sole source of root certificates.
  curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Hop::on_header);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Hop::on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &hop);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Hop::on_transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &hop);
  // The transfer callback is called only when this is 0.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  curl_off_t body_size = 0;
  for (const std::string_view piece : request.body)
    body_size += static_cast<curl_off_t>(piece.size());
  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // The known length makes libcurl send Content-Length rather than a chunked body; the bytes
    // come from on_read since no POSTFIELDS is set.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, body_size);
    curl_easy_setopt(h, CURLOPT_READFUNCTION, &Hop::on_read);
    curl_easy_setopt(h, CURLOPT_READDATA, &hop);
    curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &Hop::on_seek);
    curl_easy_setopt(h, CURLOPT_SEEKDATA, &hop);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  curl_slist* raw_list = nullptr;
  bool has_content_type = false;
  for (const Header& header : request.headers) {
    has_content_type = has_content_type || ascii_iequals(header.name, "Content-Type");
    raw_list = curl_slist_append(raw_list, (header.name + ": " + header.value).c_str());
  }
  // A name with nothing after the colon removes libcurl's own header: no wait for a 100 answer,
  // and below, no default form type on a POST that names none.
  raw_list = curl_slist_append(raw_list, "Expect:");
  if (!has_content_type) raw_list = curl_slist_append(raw_list, "Content-Type:");
  std::unique_ptr<curl_slist, ListCloser> list(raw_list);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());

  const CURLcode code = curl_easy_perform(h);
  hop.progress.clear();
  // An abort that on_body asked for counts as success. headers_done is needed too, since CURLE_OK
  // can also follow a head that was cut off.
  if (hop.headers_done && (code == CURLE_OK || hop.stopped || hop.too_large)) {
    Answer answer;
    answer.status = hop.status;
    answer.body = std::move(hop.body);
    answer.body_too_large = hop.too_large;
    return answer;
  }
  // The 50 ms margin covers a libcurl timer firing slightly early: a timeout 20 ms before the
  // deadline still counts as the whole limit.
  const bool whole_limit_passed = Clock::now() + std::chrono::milliseconds(50) >= deadline;
  curl_off_t connect_time = 0;
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connect_time);
  TransportFailure f;
  if (hop.bad_head) {
    f = std::move(*hop.bad_head);
  } else if (code == CURLE_OK) {
    // libcurl ends the transfer without complaint when the connection closes inside the head.
    f = failure(FailureKind::NetworkError, "the connection closed before the answer's head ended");
  } else {
    f = map_failure(code, error_buffer, whole_limit_passed, connect_time > 0);
  }
  // A redirect is left out: with its body broken off, the hop fails instead of being followed.
  if (hop.headers_done && !hop.redirect) {
    // The answer arrived; only its body could not be read.
    Answer answer;
    answer.status = hop.status;
    answer.body_failure = std::move(f);
    return answer;
  }
  return std::unexpected(f);
}

std::expected<url::Url, TransportFailure> checked_url(std::string_view text, const url::Url* base,
                                                      bool name_it) {
  auto parsed = url::parse(text, base);
  if (!parsed) {
    TransportFailure f = failure(FailureKind::BadUrl, parsed.error());
    if (name_it) f.url = std::string(text);
    return std::unexpected(f);
  }
  if (parsed->scheme() != "http" && parsed->scheme() != "https") {
    TransportFailure f = failure(FailureKind::UnknownScheme,
                                 "the scheme " + parsed->scheme() + " is neither http nor https");
    if (name_it) f.url = parsed->href();
    return std::unexpected(f);
  }
  return std::move(*parsed);
}

}  // namespace

std::expected<Answer, TransportFailure> perform(Request request, const Policy& policy) {
  // Fixed once, so redirects share the time instead of each getting a new allowance.
  const Clock::time_point deadline = Clock::now() + time_limits().request;
  for (const Header& header : request.headers) {
    if (!valid_header_value(header.value)) {
      return std::unexpected(failure(FailureKind::BadHeader,
                                     "the value of header " + header.name +
                                         " holds a character other than TAB or printable ASCII"));
    }
  }
  auto origin = checked_url(request.url, nullptr, false);
  if (!origin) return std::unexpected(origin.error());
  url::Url current = *origin;

  for (int redirects = 0;;) {
    Hop hop;
    auto answer = send_once(request, current, policy, deadline, hop);
    if (!answer) {
      if (!(current == *origin)) answer.error().url = current.href();
      return answer;
    }
    if (!hop.redirect) return answer;

    // Were the limit 3, two redirects would be followed and the third would fail.
    if (++redirects >= kMaxRedirects) {
      return std::unexpected(
          failure(FailureKind::TooManyRedirects,
                  "reached max redirects (" + std::to_string(kMaxRedirects) + ")"));
    }
    // A relative Location resolves against the hop that sent it, not the first URL. hop.redirect
    // guarantees that location is set.
    auto next = checked_url(*hop.location, &current, true);
    if (!next) return std::unexpected(next.error());
    const std::string method = *redirected_method(request.method, hop.status);
    // When the method is kept, the body goes out again, read from its start by the next Hop's new
    // cursor.
    if (method != request.method) {
      // The replacing GET carries neither the body nor its type.
      request.method = method;
      request.body.clear();
      std::erase_if(request.headers,
                    [](const Header& h) { return ascii_iequals(h.name, "Content-Type"); });
    }
    // The comparison is with the first origin, not the last hop. Erased headers are gone for good,
    // so a chain that leaves and comes back continues without them.
    if (!url::origin_equal(*next, *origin)) {
      // Credentials stay with the origin the caller named.
      std::erase_if(request.headers, [](const Header& h) { return h.origin_bound; });
    }
    current = std::move(*next);
  }
}

}  // namespace ostrel::api::http
