/*
 * Feeds raw response head lines to the checks that decide whether an answer may be used.
 * check_head_line judges one line by itself and returns either nothing or a failure with its kind
 * and detail. HeadCheck takes the lines of a head in order through line() and remembers the
 * Content-Length between them, so it also finds contradictions that no single line shows. Lines
 * are passed with their line ending, as a bare CR inside a line has to be told from the one that
 * ends it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/response_head.hpp"

namespace ostrel::http {
namespace {

using namespace std::string_literals;

// An empty result means no fault was found. The last length is 2^63 - 1, the largest a signed
// 64-bit number holds, and the blanks around it are allowed.
TEST(ResponseHead, LinesThatMayBeUsed) {
  for (const std::string& line : {
           "HTTP/1.1 200 OK\r\n"s,
           "HTTP/1.1 404 Not\tFound\r\n"s,
           "HTTP/1.0 204\r\n"s,
           "HTTP/1.1  503 Slow\r\n"s,  // blanks before the code, as libcurl 7.88 reads it
           "HTTP/1.1 200OK\r\n"s,
           "HTTP/2 200\r\n"s,  // not of the form HTTP/d.d: libcurl's to judge
           "\r\n"s,
           "\n"s,
           "Content-Type: application/json\r\n"s,
           "X-Odd_Name!#$%&'*+-.^`|~: v\r\n"s,
           "X-Empty:\r\n"s,
           "X-Tab: a\tb\r\n"s,
           "X-Latin: caf\xe9\r\n"s,  // obs-text
           "Location: /next\n"s,
           " folded continuation\r\n"s,
           "Content-Length: 0\r\n"s,
           "content-length:  9223372036854775807 \r\n"s,
       }) {
    EXPECT_EQ(check_head_line(line), std::nullopt) << line;
  }
}

TEST(ResponseHead, LinesThatEndTheRequest) {
  // The line is a std::string so that a NUL can be part of it: the row with \0 needs its s suffix,
  // or the text would stop after "X-A: a". The row with \x01 is split in two literals because b is
  // a hex digit and would be read as part of the escape. 9223372036854775808 is one more than the
  // largest length accepted above.
  struct Case {
    std::string line;
    FailureKind kind;
    const char* detail;
  } cases[] = {
      {"HTTP/1.1 200 O\rK\r\n", FailureKind::BadStatus, "control character in the status line"},
      {"HTTP/1.1 200 OK\rX-A: b\r\n", FailureKind::BadStatus,
       "control character in the status line"},
      {"X-A: a\rb\r\n", FailureKind::BadHeader, "control character in header X-A"},
      // Status codes that libcurl 7.88 refuses, with its words (later releases take some).
      {"HTTP/1.1 abc OK\r\n", FailureKind::BadStatus, "Unsupported HTTP version in response"},
      {"HTTP/1.1 \r\n", FailureKind::BadStatus, "Unsupported HTTP version in response"},
      {"HTTP/1.1 +x\r\n", FailureKind::BadStatus, "Unsupported HTTP version in response"},
      {"HTTP/1.1 2000 OK\r\n", FailureKind::BadStatus,
       "Unsupported response code in HTTP response"},
      {"HTTP/1.1 099 Low\r\n", FailureKind::BadStatus,
       "Unsupported response code in HTTP response"},
      {"HTTP/1.1 99 Low\r\n", FailureKind::BadStatus, "Unsupported response code in HTTP response"},
      {"HTTP/1.1 -200 OK\r\n", FailureKind::BadStatus,
       "Unsupported response code in HTTP response"},
      {"X-A: a\x01"
       "b\r\n",
       FailureKind::BadHeader, "control character in header X-A"},
      {"X-A: a\x7f\r\n", FailureKind::BadHeader, "control character in header X-A"},
      {"X-A: a\0b\r\n"s, FailureKind::BadHeader, "control character in header X-A"},
      {"\tfolded\x1b\r\n", FailureKind::BadHeader, "control character in a folded header"},
      {"No colon here\r\n", FailureKind::BadHeader, "Header without colon"},
      {"X A: b\r\n", FailureKind::BadHeader, "a header name that is not a token"},
      {": b\r\n", FailureKind::BadHeader, "a header name that is not a token"},
      {"X-\xc3\xa9: b\r\n", FailureKind::BadHeader, "a header name that is not a token"},
      {"Content-Length: 9223372036854775808\r\n", FailureKind::BadHeader,
       "header Content-Length holds no valid length"},
      {"Content-Length: -1\r\n", FailureKind::BadHeader,
       "header Content-Length holds no valid length"},
      {"Content-Length: 2, 2\r\n", FailureKind::BadHeader,
       "header Content-Length holds no valid length"},
      {"CONTENT-LENGTH:\r\n", FailureKind::BadHeader,
       "header CONTENT-LENGTH holds no valid length"},
  };
  for (const Case& c : cases) {
    const auto fault = check_head_line(c.line);
    // Stops here when no fault came back, since the lines below dereference it.
    ASSERT_TRUE(fault.has_value()) << c.line;
    EXPECT_EQ(fault->kind, c.kind) << c.line;
    EXPECT_EQ(fault->detail, c.detail) << c.line;
    // The check is given only the line, so the failure it returns carries no URL.
    EXPECT_TRUE(fault->url.empty());
  }
}

// The control byte makes the line fail, and the description must not repeat the header's value,
// which may be a credential.
TEST(ResponseHead, FailureNeverShowsTheValue) {
  const auto fault = check_head_line("Set-Cookie: secret\x01value\r\n");
  ASSERT_TRUE(fault.has_value());
  EXPECT_EQ(fault->description().find("secret"), std::string::npos);
}

// Content-Length across the lines of one head: repeated, the value must be the same number.
TEST(ResponseHead, ContentLengthGivenTwiceMustAgree) {
  struct Case {
    std::vector<std::string> lines;
    bool fails;
  } cases[] = {
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", "Content-Length: 2\r\n"}, false},
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", "content-length: 002\r\n"}, false},
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n", "Content-Length: 5\r\n"}, true},
      {{"HTTP/1.1 200 OK\r\n", "Content-Length: 0\r\n", "X-A: 1\r\n", "CONTENT-LENGTH: 1\r\n"},
       true},
      // An interim answer's head is another head.
      {{"HTTP/1.1 100 Continue\r\n", "Content-Length: 9\r\n", "\r\n", "HTTP/1.1 200 OK\r\n",
        "Content-Length: 2\r\n"},
       false},
  };
  for (const Case& c : cases) {
    // A new HeadCheck for each case, so that a length remembered from one case cannot clash with
    // the next.
    HeadCheck check;
    std::optional<TransportFailure> fault;
    for (const std::string& line : c.lines) {
      // Once a line has failed, the rest are not fed, so the first fault is the one examined.
      if (!fault) fault = check.line(line);
    }
    ASSERT_EQ(fault.has_value(), c.fails) << c.lines.back();
    if (fault) {
      EXPECT_EQ(fault->kind, FailureKind::BadHeader);
      EXPECT_EQ(fault->detail, "header Content-Length given twice with different values");
    }
  }
  HeadCheck check;  // the checks of single lines still apply
  EXPECT_EQ(check.line("No colon here\r\n")->detail, "Header without colon");
}

}  // namespace
}  // namespace ostrel::http
