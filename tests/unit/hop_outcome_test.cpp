// What a hop came to, from the hop's own records and libcurl's result code only.
#include "http/hop_outcome.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "http/hop_options.hpp"

namespace ostrel::http {
namespace {

using namespace std::chrono_literals;

// Filled by position in the cases below, so the order of the fields matters. `{}` is a hop that
// received nothing, `{true}` one that got its status line and no complete head.
struct Seen {  // what the callbacks recorded
  bool status_line = false;
  bool head_complete = false;
  BodyFate fate = BodyFate::Undecided;
  // Goes before libcurl's code: in "own head check" the transfer ends with CURLE_WRITE_ERROR, but
  // the failure reported is the BadHeader recorded here.
  std::optional<TransportFailure> head_fault = std::nullopt;
  // Makes the answer's body a failure even when libcurl reports success, as with the unsupported
  // encoding below.
  std::optional<std::string> body_fault = std::nullopt;
  // The hop stopped the transfer itself once the head was in, so the CURLE_WRITE_ERROR that
  // follows is no failure.
  bool ended_at_head = false;
};

// Also filled by position: the trailing `false, false, true` of a case sets timed_out,
// answer_body_failure and too_large in that order. Moving a field here changes the meaning of the
// cases without a compile error, as the flags are all bool.
struct Case {
  const char* what;
  Seen seen;
  Performed performed;
  // Says which limit a time-out before the connection belongs to: the connect limit of 30 seconds
  // if true, the whole request's 180 seconds if false.
  bool connect_limit_binding;
  // Expected: a transport failure of this kind and description, or an answer.
  std::optional<FailureKind> failure;
  // The text of the transport failure, or of the answer's body failure when answer_body_failure is
  // set. Otherwise it is empty and not compared.
  std::string description;
  bool timed_out = false;
  bool answer_body_failure = false;
  bool too_large = false;
  bool redirect = false;
};

const Performed ok{CURLE_OK, "", true};
// The fixed text shows in the expected descriptions where libcurl's words are passed on and where
// the hop puts its own in their place, as it does for time-outs.
Performed code(CURLcode c, bool connected = true) { return {c, "libcurl's words", connected}; }

// One libcurl code can mean several things, and the records decide. CURLE_WEIRD_SERVER_REPLY is a
// bad status before the status line was seen and a bad header after it. CURLE_OPERATION_TIMEDOUT
// fails the hop before the head is complete; after it, a streamed body gives an answer with a body
// failure, but a redirect's dropped body still fails the hop.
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
    {"redirect ended with its head",
     {true, true, BodyFate::Drop, std::nullopt, std::nullopt, true},
     code(CURLE_WRITE_ERROR),
     true,
     std::nullopt,
     "",
     false,
     false,
     false,
     true},
    {"status only, ended with its head",
     {true, true, BodyFate::Stop, std::nullopt, std::nullopt, true},
     code(CURLE_WRITE_ERROR),
     true,
     std::nullopt,
     ""},
    {"body unreadable although libcurl saw no fault",
     {true, true, BodyFate::Keep, std::nullopt, "unsupported content encoding: br"},
     ok,
     true,
     std::nullopt,
     "Network Error: unsupported content encoding: br",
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

// No transfer runs: the records that the callbacks would leave are set by hand, and classify() is
// given a result as if libcurl had returned it.
TEST(HopOutcome, JudgedFromCodesAndOwnRecords) {
  const CurlApi curl{};
  const Policy policy{};
  for (const Case& c : kCases) {
    HopState hop(curl, "GET", policy, {});
    hop.status_line_seen = c.seen.status_line;
    hop.head_complete = c.seen.head_complete;
    hop.fate = c.seen.fate;
    hop.head_fault = c.seen.head_fault;
    hop.body_fault = c.seen.body_fault;
    hop.ended_at_head = c.seen.ended_at_head;
    hop.status = c.redirect ? 302 : 200;
    // Set in every case, so the answers with status 200 also show that a location alone does not
    // make a redirect.
    hop.location = "/next";
    // Four bytes are just enough for "kept".
    hop.body = ReservedBuffer(4);
    ASSERT_TRUE(hop.body.append("kept"));
    // The 180 seconds in the expected texts are not the 100 armed here: a time-out is worded by
    // the limit of the whole request, not by what was left of it for this hop.
    const ArmedLimits armed{100s, 30s, c.connect_limit_binding};
    const auto outcome = classify(hop, c.performed, armed, TimeLimits{});

    // The ASSERTs guard the reads that follow, since error() may only be read when there is no
    // value. They end the whole test, so the cases after a failing one do not run.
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
    // The line above has already compared whether there is a failure, so a missing one is reported
    // there and not passed over here.
    if (answer.body_failure) {
      EXPECT_EQ(answer.body_failure->description(), c.description) << c.what;
      EXPECT_EQ(answer.body_failure->timed_out, c.timed_out) << c.what;
    }
  }
}

// Whatever a caller's function throws stays on this side of libcurl: the callback records it,
// ends the transfer, and the hop reports it as its failure.
// The same words whichever libcurl release ended the transfer.
TEST(HopOutcome, BodyCutShortIsWordedByWhatWasDeclared) {
  // The bytes remaining are declared minus received, 100 - 10 = 90, and 40 GiB shows that the
  // count does not wrap at 32 bits. With no declared length (-1), or with more received than
  // declared (5 - 9 would be -4), no count can be given and the general wording is used.
  struct Case {
    curl_off_t declared;
    curl_off_t received;
    const char* detail;
  } cases[] = {
      {.declared = 100,
       .received = 10,
       .detail = "transfer closed with 90 bytes remaining to read"},
      {.declared = 40LL << 30,
       .received = 0,
       .detail = "transfer closed with 42949672960 bytes remaining to read"},
      {.declared = -1,
       .received = 7,
       .detail = "transfer closed with outstanding read data remaining"},
      {.declared = 5,
       .received = 9,
       .detail = "transfer closed with outstanding read data remaining"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_short_detail(c.declared, c.received), c.detail) << c.declared;
  }
}

// libcurl calls these functions from C code, which an exception must not unwind through. Each
// callback therefore has to turn it into a record and a return value.
TEST(HopCallbacks, LetNoExceptionThroughToLibcurl) {
  struct Case {
    // One case for each kind of exception: a standard one, whose text is kept; a value that is no
    // std::exception, which has no text; and std::bad_alloc, which is a std::exception too and so
    // has to be told apart before the general kind.
    std::function<void()> raise;
    const char* recorded;
  } cases[] = {
      {[] { throw std::runtime_error("sink broke"); }, "unexpected failure: sink broke"},
      {[] { throw 42; }, "unexpected failure"},
      {[] { throw std::bad_alloc(); }, "out of memory"},
  };
  const CurlApi curl{};
  for (const Case& c : cases) {
    Policy policy;
    // The return is there for the lambda's type only, as each case throws before it.
    policy.sink = [&](std::string_view) -> Status {
      c.raise();
      return {};
    };
    HopState hop(curl, "GET", policy, {});
    // With the head complete and the fate Stream, on_body() hands the bytes to the sink. It also
    // lets classify() report an answer with a failed body instead of a transport failure.
    hop.status_line_seen = hop.head_complete = true;
    hop.status = 200;
    hop.fate = BodyFate::Stream;
    char data[] = "body";
    // One times four bytes leaves out the array's closing NUL. The value returned makes libcurl
    // end the transfer with CURLE_WRITE_ERROR, which is the code given to classify() below.
    EXPECT_EQ(on_body(data, 1, 4, &hop), CURL_WRITEFUNC_ERROR) << c.recorded;
    EXPECT_EQ(hop.body_fault, c.recorded);
    const auto outcome = classify(hop, code(CURLE_WRITE_ERROR), {100s, 30s, true}, TimeLimits{});
    ASSERT_TRUE(outcome.has_value());
    const Answer& answer = std::get<Answer>(*outcome);
    ASSERT_TRUE(answer.body_failure.has_value());
    EXPECT_EQ(answer.body_failure->description(), std::string("Network Error: ") + c.recorded);
  }

  Policy policy;
  // Running out of memory here costs a progress line and not the request, so it leaves no fault
  // and the transfer goes on. Any other exception is recorded like one from the sink.
  policy.progress.update = [](std::uint64_t done, std::uint64_t) {
    if (done == 1) throw std::bad_alloc();  // only a line that cannot be drawn
    throw std::logic_error("progress broke");
  };
  HopState hop(curl, "GET", policy, {});
  // The last two arguments are the upload's total and the bytes sent so far, so `done` is 1 here
  // and 2 in the second call. Zero lets libcurl go on; any other value here ends the transfer.
  EXPECT_EQ(on_progress(&hop, 0, 0, 10, 1), 0);
  EXPECT_FALSE(hop.body_fault.has_value());
  EXPECT_NE(on_progress(&hop, 0, 0, 10, 2), 0);
  EXPECT_EQ(hop.body_fault, "unexpected failure: progress broke");
}

// gzip of "hello, gzip\n": 32 bytes that decode to 12.
const std::string kHelloGzip(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\xaf\xca\x2c\xe0\x02"
    "\x00\x86\x1f\x82\xa4\x0c\x00\x00\x00",
    32);

// A kept body is bounded by what it decodes to, not by what arrives, and the whole request's
// time limit holds while it is decoded. The answer past the bound cannot be read; an error body
// past its own limit is only dropped.
TEST(HopCallbacks, KeptBodyIsBoundedOnceDecodedAndByTheRequestTime) {
  // The 32 gzip bytes pass a bound of 12 and fail one of 11, so the decoded size is what counts.
  // The error body is one byte over kErrorBodyLimit; its `limit` of 0 plays no part in the
  // outcome, which is a body marked too large and no failure.
  struct Case {
    const char* what;
    BodyFate fate;
    bool gzip;
    std::string body;
    std::size_t limit;
    bool past_deadline;
    std::string description;  // of the body failure; empty: the body is read whole
    bool timed_out = false;
    bool too_large = false;
  } cases[] = {
      {"decoded size at the bound", BodyFate::Keep, true, kHelloGzip, 12, false, ""},
      {"decoded size past the bound", BodyFate::Keep, true, kHelloGzip, 11, false,
       "Network Error: answer larger than 11 bytes"},
      {"plain body past the bound", BodyFate::Keep, false, "[1, 2]", 5, false,
       "Network Error: answer larger than 5 bytes"},
      {"the bound in whole MiB", BodyFate::Keep, false, std::string(2u << 20, ' '), 1u << 20, false,
       "Network Error: answer larger than 1 MiB"},
      {"deadline passed while decoding", BodyFate::Keep, true, kHelloGzip, 100, true,
       "Network Error: operation timed out: the request did not complete within 180 seconds", true},
      {"error body past its limit", BodyFate::KeepCapped, false,
       std::string(kErrorBodyLimit + 1, 'x'), 0, false, "", false, true},
  };
  const CurlApi curl{};
  // Not const, because on_body() takes a pointer to writable bytes, as libcurl's write callback
  // does.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Policy policy;
    policy.kept_body_limit = c.limit;
    // A deadline one second in the past has run out without any waiting. classify() is not given
    // libcurl's time-out code in this test, so the expected time-out can only come from the hop's
    // own look at the clock.
    const auto deadline =
        c.past_deadline ? HopState::Clock::now() - 1s : HopState::Clock::now() + 100s;
    HopState hop(curl, "GET", policy, {}, deadline);
    hop.status_line_seen = hop.head_complete = true;
    hop.status = c.fate == BodyFate::Keep ? 200 : 500;
    hop.fate = c.fate;
    hop.body = ReservedBuffer(c.fate == BodyFate::Keep ? c.limit : kErrorBodyLimit);
    if (c.gzip) {
      auto decoder = GzipDecoder::create();
      ASSERT_TRUE(decoder.has_value()) << decoder.error();
      hop.decoder = std::move(*decoder);
    }
    // Fed as libcurl would, in pieces.
    bool taken = true;
    // A count other than n means the piece was refused, and the loop stops as libcurl would. The 2
    // MiB body makes 128 pieces, of which the first 64 fill its bound of 1 MiB.
    for (std::size_t at = 0; taken && at < c.body.size(); at += 16384) {
      const std::size_t n = std::min<std::size_t>(16384, c.body.size() - at);
      taken = on_body(c.body.data() + at, 1, n, &hop) == n;
    }
    // Only a body taken whole is finished, as after a transfer that ended well. A refused piece is
    // reported as CURLE_WRITE_ERROR instead, the code libcurl would give.
    if (taken) finish_body(hop);
    const Performed performed = taken ? ok : code(CURLE_WRITE_ERROR);
    const auto outcome = classify(hop, performed, {100s, 30s, true}, TimeLimits{});
    ASSERT_TRUE(outcome.has_value());
    const Answer& answer = std::get<Answer>(*outcome);
    EXPECT_EQ(answer.body_too_large, c.too_large);
    if (c.description.empty()) {
      EXPECT_FALSE(answer.body_failure.has_value());
      // A body past the error limit is judged by its flag alone; what is left of it is not
      // compared.
      if (!c.too_large) {
        EXPECT_EQ(answer.body.view(), c.gzip ? "hello, gzip\n" : c.body);
      }
      continue;
    }
    ASSERT_TRUE(answer.body_failure.has_value());
    EXPECT_EQ(answer.body_failure->description(), c.description);
    EXPECT_EQ(answer.body_failure->timed_out, c.timed_out);
    // The part read before the failure is not handed on, so a caller cannot take it for the whole
    // answer.
    EXPECT_EQ(answer.body.size(), 0u);
  }
}

// With 180 s left the connect limit of 30 s is the smaller, and the flag is true. With 12 s left
// those 12 s become the connect limit and the flag is false, so that a time-out while connecting
// is reported as the whole request's, as in the cases above.
TEST(HopOptions, ConnectLimitIsTheSmallerOfItsOwnAndTheTimeLeft) {
  const TimeLimits limits{};  // 180 s and 30 s
  const ArmedLimits early = arm_limits(180000ms, limits);
  EXPECT_EQ(early.connect, 30000ms);
  EXPECT_TRUE(early.connect_limit_binding);
  const ArmedLimits late = arm_limits(12000ms, limits);
  EXPECT_EQ(late.connect, 12000ms);
  EXPECT_FALSE(late.connect_limit_binding);
}

// libcurl leaves out a header given as "Name:" with nothing after it, and sends an empty one for
// "Name;". A value with any other character keeps its blanks, so " a " follows the separator's own
// space and gives two in a row.
TEST(HopOptions, BlankHeaderValuesAreSentNotDropped) {
  EXPECT_EQ(header_line({"X-Api-Key", "token"}), "X-Api-Key: token");
  EXPECT_EQ(header_line({"X-Api-Key", " "}), "X-Api-Key;");
  EXPECT_EQ(header_line({"X-Api-Key", " \t "}), "X-Api-Key;");
  EXPECT_EQ(header_line({"X-Api-Key", " a "}), "X-Api-Key:  a ");
}

}  // namespace
}  // namespace ostrel::http
