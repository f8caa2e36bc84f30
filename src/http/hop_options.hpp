#pragma once

#include <curl/curl.h>

#include <chrono>
#include <expected>
#include <memory>
#include <string>

#include "http/hop.hpp"
#include "url/url.hpp"

namespace ostrel::http {

struct HeaderListFree {
  const CurlApi* curl;
  void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListFree>;

/// The time limits armed for one hop: what is left of the whole request, and the connection
/// limit, the smaller of the connect limit and that.
struct ArmedLimits {
  std::chrono::milliseconds left;
  std::chrono::milliseconds connect;
  bool connect_limit_binding;  // the connect limit, not the time left, bounds the connection
};

/// Arms the limits for a hop that starts with `left` of the request's time remaining.
ArmedLimits arm_limits(std::chrono::milliseconds left, const TimeLimits& limits);

/// What libcurl borrows while a hop runs; it lives as long as the transfer.
struct HopSetup {
  explicit HopSetup(const CurlApi& curl) : headers(nullptr, HeaderListFree{&curl}) {}
  std::string href;
  std::string agent;
  curl_blob roots{};
  HeaderList headers;
  char error_buffer[CURL_ERROR_SIZE] = {};
};

/// Sets every option of a hop of `request` to `target` on the hop's handle. Each option is
/// checked: when libcurl refuses any of them — be it TLS verification, the root certificates,
/// the proxy or anything else — the hop fails with "libcurl refused {option}: {why}" rather than
/// run with that option unset.
std::expected<void, TransportFailure> configure(HopState& hop, const Request& request,
                                                const url::Url& target, const ArmedLimits& armed,
                                                HopSetup& setup);

/// The line libcurl is given for one request header. A value that is empty or only blanks is
/// written "Name;", the one form in which libcurl sends such a header (as "Name:") instead of
/// taking it as an order to leave the header out.
std::string header_line(const Header& header);

}  // namespace ostrel::http
