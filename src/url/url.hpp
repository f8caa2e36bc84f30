#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/failure.hpp"

namespace ostrel::url {

class Url;

// The WHATWG URL Standard's basic URL parser. `input` is UTF-8 (malformed sequences count as
// U+FFFD); leading and trailing C0 controls and spaces are dropped and tabs and newlines removed.
// With a `base`, `input` may be relative to it, as a redirect's Location is to the current URL.
// A failure says why (url/failure.hpp): a text of that file for an invalid URL, or the loader's
// words when the host needed libidn2 and it could not be loaded.
std::expected<Url, ParseFailure> parse(std::string_view input, const Url* base = nullptr);

// A parsed URL. Every component is stored the way it is serialised (percent-encoded ASCII), so
// href() is cheap and always ASCII.
class Url {
 public:
  // Lower-case, without the ':'.
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialised host: "h.example", "10.0.0.1", "[::1]", an opaque host, "" for an empty host,
  // or nothing (e.g. "mailto:x").
  const std::optional<std::string>& host() const { return host_; }
  // The port as written, or nothing when it was absent or the scheme's default.
  std::optional<std::uint16_t> port() const { return port_; }
  // The serialised path: "/a/b", or the opaque path of a URL like "mailto:x".
  std::string path() const;
  bool has_opaque_path() const { return opaque_path_.has_value(); }
  // Without the '?' and '#'; an empty one differs from none.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Whether the scheme is one of http, https, ws, wss, ftp and file.
  bool is_special() const;

  std::string href() const;
  // href() less the '#' and fragment: what goes on the wire.
  std::string href_without_fragment() const;

  friend bool operator==(const Url&, const Url&) = default;

 private:
  friend class Parser;

  void append_serialized(std::string& out, bool with_fragment) const;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  std::vector<std::string> path_segments_;  // unused when the path is opaque
  std::optional<std::string> opaque_path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// The default port of a special scheme (none for "file" and other schemes).
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// Whether `a` and `b` have the same origin: scheme, host and port (a default port counting as
// absent). Only http, https, ws, wss and ftp URLs have such an origin, and blob URLs that wrap an
// http(s) URL take that URL's. Any other URL (file, data, ...) has an opaque origin and is
// same-origin with nothing, itself included.
bool origin_equal(const Url& a, const Url& b);

}  // namespace ostrel::url
