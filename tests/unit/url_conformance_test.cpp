// Runs the web-platform-tests URL data through the parser: urltestdata.json (whole URLs), and
// toascii.json and IdnaTestV2.json (hosts).
//
// Each data file is one test: every case is checked and a mismatch is reported with its input.
// The host cases we knowingly do not meet are listed in url_known_host_failures.hpp with the
// reason; they are still run, and the output says if one of them starts passing so the list can
// shrink. urltestdata.json has no such list: all of it must pass.

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "url/url.hpp"
#include "url_known_host_failures.hpp"
#include "url_test_json.hpp"

namespace ostrel::url {
namespace {

using test_data::JsonValue;
using test_data::load_test_data;
using test_data::string_member;

struct Tally {
  int run = 0;
  int passed = 0;
  int skipped = 0;
  int http_run = 0;
  int http_passed = 0;
};

void report(std::string_view data, const Tally& tally) {
  std::ostringstream line;
  line << data << ": " << tally.run << " cases run, " << tally.passed << " passed, "
       << tally.skipped << " skipped (known), " << (tally.run - tally.passed - tally.skipped)
       << " failed; http(s) cases: " << tally.http_run << " run, " << tally.http_passed
       << " passed";
  std::cout << line.str() << "\n";
  ::testing::Test::RecordProperty("summary", line.str());
}

// ---------------------------------------------------------------------------------------------
// urltestdata.json

std::optional<Url> parse_case(const std::string& input, const std::optional<std::string>& base) {
  std::optional<Url> base_url;
  if (base) {
    auto parsed = parse(*base);
    if (!parsed) return std::nullopt;
    base_url = std::move(*parsed);
  }
  auto url = parse(input, base_url ? &*base_url : nullptr);
  return url ? std::optional<Url>(std::move(*url)) : std::nullopt;
}

// The URL's components in the shape the data uses (the JavaScript URL getters).
std::vector<std::pair<std::string_view, std::string>> url_components(const Url& url) {
  const std::string port = url.port() ? std::to_string(*url.port()) : std::string();
  const std::string hostname = url.host().value_or("");
  const std::string& query = url.query().value_or("");
  const std::string& fragment = url.fragment().value_or("");
  return {
      {"href", url.href()},
      {"protocol", url.scheme() + ":"},
      {"username", url.username()},
      {"password", url.password()},
      {"host", port.empty() ? hostname : hostname + ":" + port},
      {"hostname", hostname},
      {"port", port},
      {"pathname", url.path()},
      {"search", query.empty() ? "" : "?" + query},
      {"hash", fragment.empty() ? "" : "#" + fragment},
  };
}

// Returns a description of each way `url` differs from the case `expected`.
std::vector<std::string> mismatches(const std::optional<Url>& url, const JsonValue& expected) {
  const JsonValue* failure = expected.find("failure");
  if (failure != nullptr && failure->boolean) {
    if (url) return {"expected failure, got " + url->href()};
    return {};
  }
  if (!url) return {"expected " + string_member(expected, "href") + ", got failure"};

  std::vector<std::string> found;
  for (const auto& [name, actual] : url_components(*url)) {
    const std::string want = string_member(expected, name);
    if (actual != want) {
      found.push_back(std::string(name) + ": expected \"" + want + "\", got \"" + actual + "\"");
    }
  }
  // An origin is checked as being the same as that of the URL it is written as, or, for "null",
  // as opaque: equal to nothing.
  if (const JsonValue* origin = expected.find("origin")) {
    if (origin->text == "null") {
      if (origin_equal(*url, *url)) found.push_back("origin: expected an opaque origin");
    } else {
      auto origin_url = parse(origin->text);
      if (!origin_url || !origin_equal(*url, *origin_url)) {
        found.push_back("origin: expected the origin of " + origin->text);
      }
    }
  }
  return found;
}

bool uses_http(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  std::string head;
  for (char c : text.substr(0, 6)) head += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  return head.starts_with("http:") || head.starts_with("https:");
}

std::optional<std::string> optional_string(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  if (value == nullptr || value->kind != JsonValue::Kind::kString) return std::nullopt;
  return value->text;
}

TEST(UrlTestData, EveryCaseParsesAsExpected) {
  std::optional<JsonValue> data = load_test_data("urltestdata.json");
  ASSERT_TRUE(data.has_value()) << "cannot read urltestdata.json under " OSTREL_TESTDATA_DIR;

  Tally tally;
  for (const JsonValue& item : data->items) {
    if (item.kind != JsonValue::Kind::kObject) continue;  // comments
    const std::string input = string_member(item, "input");
    const std::optional<std::string> base = optional_string(item, "base");
    const bool http = uses_http(input) || (base && uses_http(*base));
    ++tally.run;
    tally.http_run += http;

    const std::vector<std::string> found = mismatches(parse_case(input, base), item);
    for (const std::string& mismatch : found) {
      ADD_FAILURE() << "input \"" << input << "\" base \"" << base.value_or("(none)")
                    << "\": " << mismatch;
    }
    if (found.empty()) {
      ++tally.passed;
      tally.http_passed += http;
    }
  }
  report("urltestdata.json", tally);
}

// Parsing what a URL serialises to gives the same URL back.
TEST(UrlTestData, HrefsParseBackToThemselves) {
  std::optional<JsonValue> data = load_test_data("urltestdata.json");
  ASSERT_TRUE(data.has_value());
  for (const JsonValue& item : data->items) {
    if (item.kind != JsonValue::Kind::kObject) continue;
    const std::optional<Url> url =
        parse_case(string_member(item, "input"), optional_string(item, "base"));
    if (!url) continue;
    auto again = parse(url->href());
    ASSERT_TRUE(again.has_value()) << url->href() << ": " << again.error().text;
    EXPECT_EQ(again->href(), url->href());
    EXPECT_TRUE(*again == *url) << url->href();
  }
}

// ---------------------------------------------------------------------------------------------
// toascii.json and IdnaTestV2.json: each input is used as the host of "https://<input>/x", as the
// browsers' test harness does, and the host must come out as `output` (null: the URL fails).

// IdnaTestV2's harness percent-encodes what would end the host early, so that it reaches the host
// parser.
std::string encode_host_ending_code_points(std::string_view input) {
  std::string out;
  for (char c : input) {
    switch (c) {
      case ':':
        out += "%3A";
        break;
      case '/':
        out += "%2F";
        break;
      case '?':
        out += "%3F";
        break;
      case '#':
        out += "%23";
        break;
      case '\\':
        out += "%5C";
        break;
      default:
        out += c;
    }
  }
  return out;
}

void check_hosts(std::string_view data_name, std::span<const KnownHostFailures> known,
                 bool encode_host_ending) {
  std::optional<JsonValue> data = load_test_data(std::string(data_name));
  ASSERT_TRUE(data.has_value()) << "cannot read " << data_name << " under " OSTREL_TESTDATA_DIR;

  Tally tally;
  for (const JsonValue& item : data->items) {
    if (item.kind != JsonValue::Kind::kObject) continue;
    const std::string input = string_member(item, "input");
    if (input.empty()) continue;  // "https:///x" would not put it in the host
    const std::optional<std::string> expected = optional_string(item, "output");
    ++tally.run;
    ++tally.http_run;

    const std::string host_text =
        encode_host_ending ? encode_host_ending_code_points(input) : input;
    auto url = parse("https://" + host_text + "/x");
    std::optional<std::string> host;
    if (url) host = url->host();
    const bool matches = host == expected && (!url || url->path() == "/x");

    if (find_known_host_failure(known, input) != nullptr) {
      ++tally.skipped;
      if (matches) std::cout << "note: known failure now passes: \"" << input << "\"\n";
      continue;
    }
    if (matches) {
      ++tally.passed;
      ++tally.http_passed;
      continue;
    }
    ADD_FAILURE() << data_name << " host \"" << input << "\": expected "
                  << expected.value_or("failure") << ", got "
                  << (url ? url->href() : "failure: " + url.error().text);
  }
  report(data_name, tally);
}

TEST(ToAsciiTestData, EveryHostMapsAsExpected) {
  check_hosts("toascii.json", kToAsciiKnownFailures, false);
}

TEST(IdnaTestData, EveryHostMapsAsExpected) {
  check_hosts("IdnaTestV2.json", kIdnaTestV2KnownFailures, true);
}

}  // namespace
}  // namespace ostrel::url
