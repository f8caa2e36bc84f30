// list, run in-process: the request, the count and the list printed, the failures.
#include <gtest/gtest.h>

#include <string>

#include "command_test.hpp"

namespace ostrel::test {
namespace {

// Checks that list makes one GET and prints a count followed by the list as JSON, and that an
// empty list prints the count alone. Refusals, lost connections and answers of the wrong shape
// leave standard output empty and end with status 1. The table compares whole outputs, and the
// second test goes through JSON values that are not lists.
class ListCommand : public CommandTest {};

// The list is read from T, whereas delete and import send their requests to H.
const std::string kList = T + "/molecules";

TEST_F(ListCommand, Cases) {
  // The expected error takes its ending from this object's description, so the case does not fix
  // the wording itself.
  const http::TransportFailure refused =
      http::transport_failure(http::FailureKind::ConnectionFailed, "Connection refused");
  // The list is parsed and written anew, not copied through: keys come out sorted, nesting is
  // indented by two spaces, and empty arrays and objects stay on one line. The integer
  // 100000000000000000000 does not fit in 64 bits and prints as 1e20, while 2.0 keeps its
  // fraction. Control characters such as U+0085 are escaped, but é and U+2028 appear as their
  // UTF-8 bytes.
  run_cases({
      {.name = "list prints the count, then the list as indented JSON",
       .args = {"list"},
       .routes = {{"GET", kList, {200, R"([{"owner":"lab","name":"b\u0085"},"plain"])", {}}}},
       .out = line(OK, "2 molecule(s)") +
              "[\n  {\n    \"name\": \"b\\u0085\",\n    \"owner\": \"lab\"\n  },\n  \"plain\"\n]\n",
       .requests = {{"GET " + kList}}},
      {.name = "list keys in order, numbers and strings as JSON writes them",
       .args = {"list"},
       .routes = {{"GET",
                   kList,
                   {200,
                    R"([{"name":"b","owner":"lab","tags":[],"meta":{}},)"
                    R"({"z":1.5,"a":"tab\t\u0001 \u00e9\u2028","n":null,"t":true,)"
                    R"("big":100000000000000000000,"i":-3,"f":2.0},"plain"])",
                    {}}}},
       .out = line(OK, "3 molecule(s)") +
              "[\n"
              "  {\n    \"meta\": {},\n    \"name\": \"b\",\n    \"owner\": \"lab\",\n"
              "    \"tags\": []\n  },\n"
              "  {\n    \"a\": \"tab\\t\\u0001 \xC3\xA9\xE2\x80\xA8\",\n    \"big\": 1e20,\n"
              "    \"f\": 2.0,\n    \"i\": -3,\n    \"n\": null,\n    \"t\": true,\n"
              "    \"z\": 1.5\n  },\n"
              "  \"plain\"\n"
              "]\n",
       .requests = {{"GET " + kList}}},
      {.name = "list of nothing",
       .args = {"list"},
       .routes = {{"GET", kList, {200, "[]", {}}}},
       .out = line(OK, "0 molecule(s)"),
       .requests = {{"GET " + kList}}},
      {.name = "list of nothing, spaced",
       .args = {"list"},
       .routes = {{"GET", kList, {200, " [ ] ", {}}}},
       .out = line(OK, "0 molecule(s)"),
       .requests = {{"GET " + kList}}},
      {.name = "list refused by the service",
       .args = {"list"},
       .routes = {{"GET", kList, {401, R"({"error":"invalid api key"})", {}}}},
       .status = 1,
       .err = line(ERROR, "GET " + kList + R"(: 401: {"error":"invalid api key"})"),
       .requests = {{"GET " + kList}}},
      {.name = "list without a connection",
       .args = {"list"},
       .routes = {{"GET", kList, {0, "", refused}}},
       .status = 1,
       .err = line(ERROR, "GET " + kList + ": transport error: " + refused.description()),
       .requests = {{"GET " + kList}}},
      {.name = "list sends the token",
       .args = {"list"},
       .routes = {{"GET", kList, {200, "[]", {}}}},
       .env = {{"OSTREL_API_TOKEN", "tok-1"}},
       .out = line(OK, "0 molecule(s)"),
       .requests = {{.line = "GET " + kList, .headers = {{"X-Api-Key", "tok-1"}}}}},
  });
}

// An answer that is JSON but not a list is a failing or changed service, never an empty list:
// the failure names what came instead.
TEST_F(ListCommand, SomethingNotAListFails) {
  // Includes an object with a list inside and the string "[]", which a search for brackets in the
  // raw text would take for a list. Null is named without an article, unlike the other kinds.
  const struct {
    const char* answer;
    const char* what;
  } answers[] = {
      {R"({"error":"db down"})", "a JSON object"},
      {R"({"molecules":[{"name":"b"}]})", "a JSON object"},
      {R"({"molecules": [1, 2]})", "a JSON object"},
      {"null", "null"},
      {R"("[]")", "a string"},
      {R"("x")", "a string"},
      {"0", "a number"},
      {"42", "a number"},
      {"-2.5e3", "a number"},
      {"false", "a boolean"},
      {"true", "a boolean"},
  };
  for (const auto& a : answers) {
    // Names the answer in a failure message, as the loop would otherwise not show which one
    // failed.
    SCOPED_TRACE(a.answer);
    FakeTransport transport;
    // The status is 200, so only the shape of the body can make the command fail.
    transport.reply("GET", kList, {200, a.answer, {}});
    const Outcome r = run_command({"list"}, environment(), transport);
    EXPECT_EQ(r.status, 1);
    // No count may be printed: "0 molecule(s)" here would pass a broken service off as an empty
    // one.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, line(ERROR, std::string("the list service answered with ") + a.what +
                                     ", not a list"));
  }
}

}  // namespace
}  // namespace ostrel::test
