/*
 * Sends a request and follows its redirects as a loop of separate hops. perform checks the header
 * values and the URL before it asks for libcurl, then passes the current target to send_hop, which
 * sets up a fresh handle, runs the transfer and classifies the result as a final answer or a
 * redirect. After a redirect, follow changes the one Request in place, so a body or credential
 * once dropped stays dropped on later hops. The hops share a single deadline.
 */
#include "http/client.hpp"

#include <algorithm>
#include <chrono>
#include <memory>

#include "http/curl_api.hpp"
#include "http/curl_calls.hpp"
#include "http/hop.hpp"
#include "http/hop_options.hpp"
#include "http/hop_outcome.hpp"
#include "http/redirect.hpp"
#include "url/url.hpp"
#include "util/text.hpp"

namespace ostrel::http {
namespace {

using Clock = std::chrono::steady_clock;

// CR and LF are refused, so a value cannot end its line and start another header. An empty value
// passes.
bool valid_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

std::optional<TransportFailure> invalid_header(const Request& request) {
  for (const Header& header : request.headers) {
    if (!valid_header_value(header.value)) {
      return transport_failure(FailureKind::BadHeader,
                               "the value of header " + header.name +
                                   " holds a character other than TAB or printable ASCII");
    }
  }
  return std::nullopt;
}

// A relative redirect target is resolved against `base`; the caller's own URL has none. `name_it`
// puts the offending URL into the failure, which perform asks for on redirect targets only.
std::expected<url::Url, TransportFailure> checked_url(std::string_view text, const url::Url* base,
                                                      bool name_it) {
  auto parsed = url::parse(text, base);
  if (!parsed) {
    // A host that needs libidn2 cannot be converted without it: that is no fault of the URL.
    const FailureKind kind = parsed.error().reason == url::FailureReason::kIdnaUnavailable
                                 ? FailureKind::NetworkError
                                 : FailureKind::BadUrl;
    TransportFailure f = transport_failure(kind, std::move(parsed.error().text));
    if (name_it) f.url = std::string(text);
    return std::unexpected(f);
  }
  if (parsed->scheme() != "http" && parsed->scheme() != "https") {
    TransportFailure f =
        transport_failure(FailureKind::UnknownScheme,
                          "the scheme " + parsed->scheme() + " is neither http nor https");
    if (name_it) f.url = parsed->href();
    return std::unexpected(f);
  }
  return std::move(*parsed);
}

struct HandleCleanup {
  const CurlApi* curl;
  void operator()(CURL* handle) const { curl->easy_cleanup(handle); }
};

// Runs the configured transfer and notes how libcurl's part of it ended.
Performed run_transfer(const CurlApi& curl, CURL* handle, const HopSetup& setup) {
  Performed performed;
  performed.code = curl.easy_perform(handle);
  // A body that ended early gets a text built from the declared and received byte counts; -1
  // stands for an undeclared length.
  if (performed.code == CURLE_PARTIAL_FILE) {
    curl_off_t declared = -1;
    curl_off_t received = 0;
    get_info<CURLINFO_CONTENT_LENGTH_DOWNLOAD_T>(curl, handle, &declared);
    get_info<CURLINFO_SIZE_DOWNLOAD_T>(curl, handle, &received);
    performed.detail = cut_short_detail(declared, received);
  } else if (performed.code != CURLE_OK) {
    // The error buffer holds the more specific text when libcurl filled it; otherwise the general
    // text for the code is used.
    performed.detail =
        setup.error_buffer[0] != '\0' ? setup.error_buffer : curl.easy_strerror(performed.code);
  }
  curl_off_t pretransfer = 0;
  get_info<CURLINFO_PRETRANSFER_TIME_T>(curl, handle, &pretransfer);
  // libcurl leaves this time at zero until the connection, TLS included, is ready for the request,
  // so a positive value tells a failure to connect from a later one.
  performed.connected = pretransfer > 0;
  return performed;
}

// One hop: configure a fresh handle, perform, classify.
std::expected<HopOutcome, TransportFailure> send_hop(const CurlApi& curl, const Request& request,
                                                     const url::Url& target, const Policy& policy,
                                                     Clock::time_point deadline) {
  // What remains shrinks from hop to hop. A remainder under one millisecond rounds to 0 and fails
  // here, before a handle is made.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  if (left.count() <= 0) return std::unexpected(whole_limit_failure(policy.settings.limits));
  const ArmedLimits armed = arm_limits(left, policy.settings.limits);

  std::unique_ptr<CURL, HandleCleanup> handle(curl.easy_init(), HandleCleanup{&curl});
  if (!handle) {
    return std::unexpected(
        transport_failure(FailureKind::NetworkError, "cannot create an HTTP client"));
  }
  HopState hop(curl, request.method, policy, request.body, deadline);
  hop.handle = handle.get();
  // Must outlive the transfer, since run_transfer reads its error buffer afterwards.
  HopSetup setup(curl);
  if (auto configured = configure(hop, request, target, armed, setup); !configured) {
    return std::unexpected(configured.error());
  }
  const Performed performed = run_transfer(curl, hop.handle, setup);
  if (performed.code == CURLE_OK) finish_body(hop);
  // Called whether the transfer succeeded or not, and before the result is returned, so a progress
  // display is gone by the time an error is printed.
  if (policy.progress.finished) policy.progress.finished();
  return classify(hop, performed, armed, policy.settings.limits);
}

// The request as it is repeated at the redirect's target.
void follow(Request& request, const Redirect& redirect, const url::Url& next,
            const url::Url& origin) {
  // Dereferenced unchecked: a Redirect must carry a status for which redirected_method has an
  // answer.
  const std::string method = *redirected_method(request.method, redirect.status);
  if (method != request.method) {
    // The replacing GET carries neither the body nor its type.
    request.method = method;
    request.body.clear();
    std::erase_if(request.headers,
                  [](const Header& h) { return ascii_iequals(h.name, "Content-Type"); });
  }
  // The comparison is with the first URL's origin, not the previous hop's. Going from A to B and
  // back to A does not restore the headers, as they were erased at B.
  if (!url::origin_equal(next, origin)) {
    // Credentials stay with the origin the caller named.
    std::erase_if(request.headers, [](const Header& h) { return h.origin_bound; });
  }
}

}  // namespace

std::expected<Answer, TransportFailure> perform(Request request, const Policy& policy) {
  // Taken before the checks and the loading of libcurl, so their time counts towards the limit
  // too.
  const Clock::time_point deadline = Clock::now() + policy.settings.limits.request;
  if (auto fault = invalid_header(request)) return std::unexpected(*fault);
  auto origin = checked_url(request.url, nullptr, false);
  if (!origin) return std::unexpected(origin.error());
  auto curl = curl_api();
  if (!curl) return std::unexpected(transport_failure(FailureKind::NetworkError, curl.error()));

  url::Url current = *origin;
  for (int redirects = 0;;) {
    auto outcome = send_hop(**curl, request, current, policy, deadline);
    if (!outcome) {
      // The URL is added only once a redirect has led away from the one the caller gave.
      if (!(current == *origin)) outcome.error().url = current.href();
      return std::unexpected(outcome.error());
    }
    if (Answer* answer = std::get_if<Answer>(&*outcome)) return std::move(*answer);

    const Redirect& redirect = std::get<Redirect>(*outcome);
    // Counted before following: four redirects are followed and the fifth fails, so at most five
    // requests are sent.
    if (++redirects >= kMaxRedirects) {
      return std::unexpected(
          transport_failure(FailureKind::TooManyRedirects,
                            "reached max redirects (" + std::to_string(kMaxRedirects) + ")"));
    }
    auto next = checked_url(redirect.location, &current, true);
    if (!next) return std::unexpected(next.error());
    follow(request, redirect, *next, *origin);
    // Moved only after follow has used it; the next relative location resolves against this URL.
    current = std::move(*next);
  }
}

}  // namespace ostrel::http
