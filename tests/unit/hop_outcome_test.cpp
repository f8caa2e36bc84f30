// What a hop came to, from the hop's own records and libcurl's result code only.
#include "http/hop_outcome.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/hop_options.hpp"

namespace ostrel::http {
namespace {

using namespace std::chrono_literals;

struct Seen {  // what the callbacks recorded
  bool status_line = false;
  bool head_complete = false;
  BodyFate fate = BodyFate::Undecided;
  std::optional<TransportFailure> head_fault = std::nullopt;
  std::optional<std::string> body_fault = std::nullopt;
};

struct Case {
  const char* what;
  Seen seen;
  Performed performed;
  bool connect_limit_binding;
  // Expected: a transport failure of this kind and description, or an answer.
  std::optional<FailureKind> failure;
  std::string description;
  bool timed_out = false;
  bool answer_body_failure = false;
  bool too_large = false;
  bool redirect = false;
};

const Performed ok{CURLE_OK, "", true};
Performed code(CURLcode c, bool connected = true) { return {c, "libcurl's words", connected}; }

const Case kCases[] = {
    {"connection closed inside the head",
     {true},
     ok,
     true,
     FailureKind::NetworkError,
     "Network Error: the connection closed before the answer's head ended"},
    {"own head check",
     {true, false, BodyFate::Undecided,
      transport_failure(FailureKind::BadHeader, "Header without colon")},
     code(CURLE_WRITE_ERROR),
     true,
     FailureKind::BadHeader,
     "Bad Header: Header without colon"},
    {"malformed status line",
     {false},
     code(CURLE_WEIRD_SERVER_REPLY),
     true,
     FailureKind::BadStatus,
     "Bad Status: libcurl's words"},
    {"not HTTP/1.x at all",
     {false},
     code(CURLE_UNSUPPORTED_PROTOCOL),
     true,
     FailureKind::BadStatus,
     "Bad Status: libcurl's words"},
    {"malformed header after the status line",
     {true},
     code(CURLE_WEIRD_SERVER_REPLY),
     true,
     FailureKind::BadHeader,
     "Bad Header: libcurl's words"},
    {"connect limit",
     {},
     code(CURLE_OPERATION_TIMEDOUT, false),
     true,
     FailureKind::ConnectionFailed,
     "Connection Failed: connection timed out after 30 seconds"},
    {"whole limit while connecting",
     {},
     code(CURLE_OPERATION_TIMEDOUT, false),
     false,
     FailureKind::NetworkError,
     "Network Error: operation timed out: the request did not complete within 180 seconds",
     true},
    {"whole limit after connecting",
     {true},
     code(CURLE_OPERATION_TIMEDOUT),
     true,
     FailureKind::NetworkError,
     "Network Error: operation timed out: the request did not complete within 180 seconds",
     true},
    {"name resolution",
     {},
     code(CURLE_COULDNT_RESOLVE_HOST, false),
     true,
     FailureKind::DnsFailed,
     "Dns Failed: libcurl's words"},
    {"certificate",
     {},
     code(CURLE_PEER_FAILED_VERIFICATION, false),
     true,
     FailureKind::ConnectionFailed,
     "Connection Failed: libcurl's words"},
    {"refused",
     {},
     code(CURLE_COULDNT_CONNECT, false),
     true,
     FailureKind::ConnectionFailed,
     "Connection Failed: libcurl's words"},
    {"malformed URL",
     {},
     code(CURLE_URL_MALFORMAT, false),
     true,
     FailureKind::BadUrl,
     "Bad URL: libcurl's words"},
    {"other input/output failure",
     {true},
     code(CURLE_RECV_ERROR),
     true,
     FailureKind::NetworkError,
     "Network Error: libcurl's words"},
    {"whole body", {true, true, BodyFate::Keep}, ok, true, std::nullopt, ""},
    {"status only", {true, true, BodyFate::Stop}, code(CURLE_WRITE_ERROR), true, std::nullopt, ""},
    {"error body past the limit",
     {true, true, BodyFate::Overflowed},
     code(CURLE_WRITE_ERROR),
     true,
     std::nullopt,
     "",
     false,
     false,
     true},
    {"out of memory in the body",
     {true, true, BodyFate::Keep, std::nullopt, "out of memory"},
     code(CURLE_WRITE_ERROR),
     true,
     std::nullopt,
     "Network Error: out of memory",
     false,
     true},
    {"body cut short",
     {true, true, BodyFate::Keep},
     code(CURLE_PARTIAL_FILE),
     true,
     std::nullopt,
     "Network Error: libcurl's words",
     false,
     true},
    {"body too slow",
     {true, true, BodyFate::Stream},
     code(CURLE_OPERATION_TIMEDOUT),
     true,
     std::nullopt,
     "Network Error: operation timed out: the request did not complete within 180 seconds",
     true,
     true},
    {"redirect",
     {true, true, BodyFate::Drop},
     ok,
     true,
     std::nullopt,
     "",
     false,
     false,
     false,
     true},
    {"redirect body too slow",
     {true, true, BodyFate::Drop},
     code(CURLE_OPERATION_TIMEDOUT),
     true,
     FailureKind::NetworkError,
     "Network Error: operation timed out: the request did not complete within 180 seconds",
     true},
};

TEST(HopOutcome, JudgedFromCodesAndOwnRecords) {
  const CurlApi curl{};
  const Policy policy{};
  const std::vector<BodyPiece> no_body;
  for (const Case& c : kCases) {
    HopState hop(curl, "GET", policy, no_body);
    hop.status_line_seen = c.seen.status_line;
    hop.head_complete = c.seen.head_complete;
    hop.fate = c.seen.fate;
    hop.head_fault = c.seen.head_fault;
    hop.body_fault = c.seen.body_fault;
    hop.status = c.redirect ? 302 : 200;
    hop.location = "/next";
    hop.body = "kept";
    const ArmedLimits armed{100s, 30s, c.connect_limit_binding};
    const auto outcome = classify(hop, c.performed, armed, TimeLimits{});

    if (c.failure) {
      ASSERT_FALSE(outcome.has_value()) << c.what;
      EXPECT_EQ(outcome.error().kind, *c.failure) << c.what;
      EXPECT_EQ(outcome.error().description(), c.description) << c.what;
      EXPECT_EQ(outcome.error().timed_out, c.timed_out) << c.what;
      continue;
    }
    ASSERT_TRUE(outcome.has_value()) << c.what;
    if (c.redirect) {
      ASSERT_TRUE(std::holds_alternative<Redirect>(*outcome)) << c.what;
      EXPECT_EQ(std::get<Redirect>(*outcome).location, "/next");
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Answer>(*outcome)) << c.what;
    const Answer& answer = std::get<Answer>(*outcome);
    EXPECT_EQ(answer.status, 200) << c.what;
    EXPECT_EQ(answer.body_too_large, c.too_large) << c.what;
    EXPECT_EQ(answer.body_failure.has_value(), c.answer_body_failure) << c.what;
    if (answer.body_failure) {
      EXPECT_EQ(answer.body_failure->description(), c.description) << c.what;
      EXPECT_EQ(answer.body_failure->timed_out, c.timed_out) << c.what;
    }
  }
}

TEST(HopOptions, ConnectLimitIsTheSmallerOfItsOwnAndTheTimeLeft) {
  const TimeLimits limits{};  // 180 s and 30 s
  const ArmedLimits early = arm_limits(180000ms, limits);
  EXPECT_EQ(early.connect, 30000ms);
  EXPECT_TRUE(early.connect_limit_binding);
  const ArmedLimits late = arm_limits(12000ms, limits);
  EXPECT_EQ(late.connect, 12000ms);
  EXPECT_FALSE(late.connect_limit_binding);
}

TEST(HopOptions, BlankHeaderValuesAreSentNotDropped) {
  EXPECT_EQ(header_line({"X-Api-Key", "token"}), "X-Api-Key: token");
  EXPECT_EQ(header_line({"X-Api-Key", " "}), "X-Api-Key;");
  EXPECT_EQ(header_line({"X-Api-Key", " \t "}), "X-Api-Key;");
  EXPECT_EQ(header_line({"X-Api-Key", " a "}), "X-Api-Key:  a ");
}

}  // namespace
}  // namespace ostrel::http
