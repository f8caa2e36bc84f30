/*
 * Turns a parsed URL back into text and compares origins. href() and its fragment-free form share
 * append_serialized(), which joins the stored components without encoding them again. One table of
 * special schemes answers both whether a scheme is special and what its default port is.
 */
#include "url/url.hpp"

#include <array>
#include <utility>

namespace ostrel::url {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::optional<std::uint16_t> port;
};

constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"ftp", 21},
    {"file", std::nullopt},
    {"http", 80},
    {"https", 443},
    {"ws", 80},
    {"wss", 443},
}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const SpecialScheme& special : kSpecialSchemes) {
    if (special.name == scheme) return &special;
  }
  return nullptr;
}

// The parts of a URL's origin when it is not opaque.
struct OriginTuple {
  std::string scheme;
  std::string host;
  std::optional<std::uint16_t> port;
  friend bool operator==(const OriginTuple&, const OriginTuple&) = default;
};

// The recursion goes one level at most, because the inner URL must be http or https and so cannot
// be another blob.
std::optional<OriginTuple> tuple_origin(const Url& url) {
  if (url.scheme() == "blob") {
    // A blob URL's origin is that of the http(s) URL in its path, if there is one.
    auto inner = parse(url.path());
    if (!inner || (inner->scheme() != "http" && inner->scheme() != "https")) return std::nullopt;
    return tuple_origin(*inner);
  }
  if (!url.is_special() || url.scheme() == "file" || !url.host()) return std::nullopt;
  return OriginTuple{url.scheme(), *url.host(), url.port()};
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  const SpecialScheme* special = find_special(scheme);
  return special ? special->port : std::nullopt;
}

bool is_special_scheme(std::string_view scheme) { return find_special(scheme) != nullptr; }

bool Url::is_special() const { return is_special_scheme(scheme_); }

// A slash precedes each segment, so one empty segment gives "/" and no segments give an empty
// path.
std::string Url::path() const {
  if (opaque_path_) return *opaque_path_;
  std::string out;
  for (const std::string& segment : path_segments_) {
    out += '/';
    out += segment;
  }
  return out;
}

void Url::append_serialized(std::string& out, bool with_fragment) const {
  out += scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += *host_;
    if (port_) {
      out += ':';
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_segments_.size() > 1 && path_segments_.front().empty()) {
    // Without "/." a path starting with an empty segment ("//x") would read back as a host.
    out += "/.";
  }
  out += path();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (with_fragment && fragment_) {
    out += '#';
    out += *fragment_;
  }
}

std::string Url::href() const {
  std::string out;
  append_serialized(out, true);
  return out;
}

std::string Url::href_without_fragment() const {
  std::string out;
  append_serialized(out, false);
  return out;
}

bool origin_equal(const Url& a, const Url& b) {
  std::optional<OriginTuple> origin_a = tuple_origin(a);
  // The has_value() test is needed because two empty optionals compare equal, which would make two
  // opaque origins match.
  return origin_a.has_value() && origin_a == tuple_origin(b);
}

}  // namespace ostrel::url
