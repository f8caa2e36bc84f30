// The URL parser on the inputs this program builds and receives: API paths pasted from user
// values, redirect Locations, and the failures the HTTP layer reports as "Bad URL".

#include "url/url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "url/failure.hpp"

namespace ostrel::url {
namespace {

std::string href_or_failure(std::string_view input, std::string_view base = {}) {
  std::optional<Url> base_url;
  if (!base.empty()) {
    auto parsed = parse(base);
    if (!parsed) return "base failed: " + parsed.error().text;
    base_url = std::move(*parsed);
  }
  auto url = parse(input, base_url ? &*base_url : nullptr);
  return url ? url->href() : "failure: " + url.error().text;
}

struct HrefCase {
  std::string_view what;
  std::string_view input;
  std::string_view base;  // empty: none
  std::string_view href;  // or "failure: <text>"
};

// Values are pasted into API URLs verbatim, so whatever they hold has to be encoded the way
// browsers do before libcurl sees the URL.
TEST(UrlParse, BuildsTheHrefHandedToLibcurl) {
  const HrefCase cases[] = {
      {"space in a path value", "https://h.example/api/molecules/lab7/Old Board", "",
       "https://h.example/api/molecules/lab7/Old%20Board"},
      {"quote, angle brackets, backtick, braces and caret in a path",
       "https://h.example/a\"b<c>d`e{f}g^h", "", "https://h.example/a%22b%3Cc%3Ed%60e%7Bf%7Dg%5Eh"},
      {"'?' starts the query, '#' the fragment", "https://h.example/p?q=1/2?#frag?#", "",
       "https://h.example/p?q=1/2?#frag?#"},
      {"query encodes space, quote, angle brackets and (special schemes) apostrophe",
       "https://h.example/?a b\"<>'`{}", "", "https://h.example/?a%20b%22%3C%3E%27`{}"},
      {"fragment encodes space, quote, angle brackets and backtick",
       "https://h.example/#a b\"<>'`{}", "", "https://h.example/#a%20b%22%3C%3E'%60{}"},
      {"non-ASCII is UTF-8 percent-encoded", "https://h.example/\xC3\xA9?\xC3\xA9#\xC3\xA9", "",
       "https://h.example/%C3%A9?%C3%A9#%C3%A9"},
      {"existing escapes are kept, case and all", "https://h.example/%7e%2F%zz", "",
       "https://h.example/%7e%2F%zz"},
      {"scheme and host lower-cased, default port dropped", "HTTPS://H.EXAMPLE:443/x", "",
       "https://h.example/x"},
      {"other port kept", "https://h.example:8443/x", "", "https://h.example:8443/x"},
      {"empty path becomes '/'", "https://h.example", "", "https://h.example/"},
      {"dot segments resolved", "https://h.example/a/./b/../c/%2e%2E/d", "",
       "https://h.example/a/d"},
      {"tabs and newlines anywhere are removed", "ht\ttps://h.ex\nample/a\rb?c\td#e\nf", "",
       "https://h.example/ab?cd#ef"},
      {"leading and trailing controls and spaces are trimmed", " \x01https://h.example/x \x1F", "",
       "https://h.example/x"},
      {"backslash separates like '/' in http(s)", "https:\\\\h.example\\a\\b", "",
       "https://h.example/a/b"},
      {"userinfo is encoded", "https://us er:p@ss:w@h.example/", "",
       "https://us%20er:p%40ss%3Aw@h.example/"},
      {"ftp parses; which schemes are allowed is decided elsewhere", "ftp://x/", "", "ftp://x/"},
      {"IDN host goes to Punycode",
       "https://b\xC3\xBC"
       "cher.example/",
       "", "https://xn--bcher-kva.example/"},
      {"malformed UTF-8 becomes U+FFFD", "https://h.example/\xFF?\xC3", "",
       "https://h.example/%EF%BF%BD?%EF%BF%BD"},
      {"empty input", "", "", "failure: relative URL without a base"},
      {"path without a base", "/molecules", "", "failure: relative URL without a base"},
  };
  for (const HrefCase& c : cases) {
    EXPECT_EQ(href_or_failure(c.input, c.base), c.href) << c.what;
  }
}

TEST(UrlParse, KeepsANulByteInsideTheInput) {
  using namespace std::string_view_literals;
  EXPECT_EQ(href_or_failure("https://h.example/a\0b"sv), "https://h.example/a%00b");
}

// A redirect's Location is resolved against the URL that was fetched.
TEST(UrlParse, ResolvesALocationAgainstTheCurrentUrl) {
  constexpr std::string_view kCurrent = "https://h.example/api/molecules/lab7?page=1#top";
  const HrefCase cases[] = {
      {"parent directory", "../x", kCurrent, "https://h.example/api/x"},
      {"sibling", "lab8", kCurrent, "https://h.example/api/molecules/lab8"},
      {"absolute path", "/login", kCurrent, "https://h.example/login"},
      {"scheme-relative with port", "//other:8080/y", kCurrent, "https://other:8080/y"},
      {"absolute URL", "https://other/z", kCurrent, "https://other/z"},
      {"other scheme", "http://h.example/", kCurrent, "http://h.example/"},
      {"query only keeps the path", "?page=2", kCurrent,
       "https://h.example/api/molecules/lab7?page=2"},
      {"fragment only keeps path and query", "#bottom", kCurrent,
       "https://h.example/api/molecules/lab7?page=1#bottom"},
      {"empty Location is the current URL less its fragment", "", kCurrent,
       "https://h.example/api/molecules/lab7?page=1"},
      {"backslashes", "\\\\other\\y", kCurrent, "https://other/y"},
      {"same scheme without slashes is relative", "https:z", kCurrent,
       "https://h.example/api/molecules/z"},
      {"cannot go above the root", "../../../../x", kCurrent, "https://h.example/x"},
      {"credentials of the base are kept for a path", "/x", "https://u:p@h.example/a",
       "https://u:p@h.example/x"},
      {"relative against an opaque path", "x", "mailto:someone",
       "failure: relative URL with a cannot-be-a-base base"},
  };
  for (const HrefCase& c : cases) {
    EXPECT_EQ(href_or_failure(c.input, c.base), c.href) << c.what;
  }
}

// One input per failure text, so the HTTP layer's "Bad URL" messages stay what they say.
TEST(UrlParse, NamesTheKindOfFailure) {
  struct FailureCase {
    std::string_view input;
    std::string_view text;
  };
  const FailureCase cases[] = {
      {"", failure::kNoBase},
      {"molecules/lab7", failure::kNoBase},
      {"https://", failure::kEmptyHost},
      {"https://user@/x", failure::kEmptyHost},
      {"https://:443/", failure::kEmptyHost},
      {"https://h.example:65536/", failure::kInvalidPort},
      {"https://h.example:8o/", failure::kInvalidPort},
      {"https://h.example:-1/", failure::kInvalidPort},
      {"https://1.2.3.256/", failure::kInvalidIpv4},
      {"https://1.2.3.4.5/", failure::kInvalidIpv4},
      {"https://0x100000000/", failure::kInvalidIpv4},
      {"https://h.09/", failure::kInvalidIpv4},
      {"https://[::1/", failure::kInvalidIpv6},
      {"https://[1:2:3:4:5:6:7:8:9]/", failure::kInvalidIpv6},
      {"https://[1::2::3]/", failure::kInvalidIpv6},
      {"https://[::1.2.3]/", failure::kInvalidIpv6},
      {"https://a b/", failure::kInvalidDomainCharacter},
      {"https://a%20b/", failure::kInvalidDomainCharacter},
      {"https://a%3Ab/", failure::kInvalidDomainCharacter},
      {"https://a^b/", failure::kInvalidDomainCharacter},
      {"sc://a<b/", failure::kInvalidDomainCharacter},
      {"https://\xEF\xBF\xBD/", failure::kInvalidIdn},          // U+FFFD is disallowed
      {"https://\xE2\x80\x8D.example/", failure::kInvalidIdn},  // a joiner needs context
      {"https://\xC2\xAD/", failure::kInvalidIdn},              // maps to nothing
  };
  for (const FailureCase& c : cases) {
    auto url = parse(c.input);
    ASSERT_FALSE(url.has_value()) << c.input << " gave " << url->href();
    EXPECT_EQ(url.error().text, c.text) << c.input;
    EXPECT_EQ(url.error().reason, FailureReason::kInvalid) << c.input;
  }
  auto base = parse("mailto:someone");
  ASSERT_TRUE(base.has_value());
  EXPECT_EQ(parse("x", &*base).error().text, failure::kOpaqueBase);
}

// The address forms a host can take and the text they are written back as.
TEST(UrlParse, WritesHostsInCanonicalForm) {
  struct HostCase {
    std::string_view input;
    std::string_view host;
  };
  const HostCase cases[] = {
      {"https://H.Example./", "h.example."},
      {"https://0x7f.1/", "127.0.0.1"},
      {"https://2130706433/", "127.0.0.1"},
      {"https://017700000001/", "127.0.0.1"},
      {"https://127.0.0.1./", "127.0.0.1"},
      {"https://0x/", "0.0.0.0"},
      {"https://1.2.3.09x/", "1.2.3.09x"},  // last label is no number: a domain
      {"https://%31%32%37.1/", "127.0.0.1"},
      {"https://[0:0:0:0:0:0:0:1]/", "[::1]"},
      {"https://[1:0:0:2:0:0:0:3]/", "[1:0:0:2::3]"},
      {"https://[1:0:2:0:3:0:4:0]/", "[1:0:2:0:3:0:4:0]"},
      {"https://[::ffff:192.168.0.1]/", "[::ffff:c0a8:1]"},
      {"https://[ABCD::]/", "[abcd::]"},
      {"sc://Opaque%41\xC3\xA9/", "Opaque%41%C3%A9"},
      {"file://localhost/x", ""},
  };
  for (const HostCase& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input << ": " << url.error().text;
    EXPECT_EQ(url->host(), std::optional<std::string>(c.host)) << c.input;
  }
}

TEST(UrlAccessors, SplitAUrlIntoItsParts) {
  auto url = parse("https://u:p@h.example:8443/a/b?q=1#f");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "u");
  EXPECT_EQ(url->password(), "p");
  EXPECT_EQ(url->host(), "h.example");
  EXPECT_EQ(url->port(), 8443);
  EXPECT_EQ(url->path(), "/a/b");
  EXPECT_EQ(url->query(), "q=1");
  EXPECT_EQ(url->fragment(), "f");
  EXPECT_EQ(url->href_without_fragment(), "https://u:p@h.example:8443/a/b?q=1");

  auto opaque = parse("mailto:a@b.example?subject=x");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_TRUE(opaque->has_opaque_path());
  EXPECT_EQ(opaque->host(), std::nullopt);
  EXPECT_EQ(opaque->path(), "a@b.example");
}

TEST(UrlAccessors, TellAnEmptyQueryOrFragmentFromNone) {
  auto empty = parse("https://h.example/?#");
  auto none = parse("https://h.example/");
  ASSERT_TRUE(empty.has_value() && none.has_value());
  EXPECT_EQ(empty->query(), "");
  EXPECT_EQ(empty->fragment(), "");
  EXPECT_EQ(none->query(), std::nullopt);
  EXPECT_EQ(none->fragment(), std::nullopt);
  EXPECT_EQ(empty->href(), "https://h.example/?#");
  EXPECT_EQ(empty->href_without_fragment(), "https://h.example/?");
}

TEST(UrlAccessors, LeaveOutTheSchemesDefaultPort) {
  struct PortCase {
    std::string_view input;
    std::optional<std::uint16_t> port;
    std::optional<std::uint16_t> scheme_default;
  };
  const PortCase cases[] = {
      {"https://h.example/", std::nullopt, 443},
      {"https://h.example:443/", std::nullopt, 443},
      {"http://h.example:443/", 443, 80},
      {"http://h.example:0080/", std::nullopt, 80},
      {"wss://h.example:0/", 0, 443},
      {"ftp://h.example/", std::nullopt, 21},
      {"file:///x", std::nullopt, std::nullopt},
      {"sc://h.example:7/", 7, std::nullopt},
  };
  for (const PortCase& c : cases) {
    auto url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->port(), c.port) << c.input;
    EXPECT_EQ(default_port(url->scheme()), c.scheme_default) << c.input;
  }
}

// Decides whether credentials and cookies may follow a redirect.
TEST(UrlOrigin, ComparesSchemeHostAndPort) {
  struct OriginCase {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  const OriginCase cases[] = {
      {"https://h.example/a", "https://h.example:443/b?c#d", true},
      {"https://u:p@h.example/", "https://h.example/", true},
      {"https://H.EXAMPLE/", "https://h.example/", true},
      {"https://h.example/", "http://h.example/", false},
      {"https://h.example/", "https://h.example:8443/", false},
      {"https://h.example/", "https://other.example/", false},
      {"http://127.0.0.1/", "http://0x7f.0.0.1/", true},
      {"blob:https://h.example/4a2e", "https://h.example/", true},
      {"blob:ftp://h.example/4a2e", "ftp://h.example/", false},
      {"file:///x", "file:///x", false},
      {"sc://h/", "sc://h/", false},
      {"data:,x", "data:,x", false},
  };
  for (const OriginCase& c : cases) {
    auto a = parse(c.a);
    auto b = parse(c.b);
    ASSERT_TRUE(a.has_value() && b.has_value()) << c.a << " / " << c.b;
    EXPECT_EQ(origin_equal(*a, *b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(origin_equal(*b, *a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace ostrel::url
