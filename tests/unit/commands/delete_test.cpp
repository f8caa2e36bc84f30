// delete, run in-process: the request and its URL, the message, the failures.
#include <gtest/gtest.h>

#include <string>

#include "command_test.hpp"

namespace ostrel::test {
namespace {

// Runs the delete command against canned replies and compares the exit status, the printed text
// and the requests made. Each case spells out the encoded URL twice, as the route and as the
// expected request, while the printed message keeps the owner and name as typed. Cases that refuse
// a name list no request, which pins the check ahead of the network.
class DeleteCommand : public CommandTest {};

// Ends in a slash, so a case appends only the encoded owner, a slash and the encoded name, as in
// lab7/Old%20Board.
const std::string kMolecules = H + "/api/molecules/";

TEST_F(DeleteCommand, Cases) {
  // The slash in owner "a/b" has to become %2F, or the path would gain a segment and name another
  // molecule. Encoding cannot help with "." and "..", since dots stay as they are and URL
  // normalisation drops such segments, so both are refused outright. Success needs a body that
  // parses as JSON: "{}" is enough, but the empty body of a 204 ends with status 1.
  run_cases({
      {.name = "delete encodes owner and name as one segment each",
       .args = {"delete", "--owner", "lab7", "--name", "Old Board"},
       .routes = {{"DELETE", kMolecules + "lab7/Old%20Board", {200, R"({"deleted":true})", {}}}},
       .env = {{"OSTREL_API_TOKEN", "tok"}},
       .out = line(OK, "Deleted molecule \"Old Board\" owned by lab7"),
       .requests = {{.line = "DELETE " + kMolecules + "lab7/Old%20Board",
                     .headers = {{"X-Api-Key", "tok"}}}}},
      {.name = "delete sends the token, and encodes the URL's own characters",
       .args = {"delete", "--owner", "a/b", "--name", "x?y#z%"},
       .routes = {{"DELETE", kMolecules + "a%2Fb/x%3Fy%23z%25", {200, "{}", {}}}},
       .env = {{"OSTREL_API_TOKEN", "tok-1"}},
       .out = line(OK, "Deleted molecule \"x?y#z%\" owned by a/b"),
       .requests = {{.line = "DELETE " + kMolecules + "a%2Fb/x%3Fy%23z%25",
                     .headers = {{"X-Api-Key", "tok-1"}}}}},
      {.name = "delete refuses a dot segment before any request",
       .args = {"delete", "--owner", "..", "--name", "x"},
       .status = 1,
       .err = line(ERROR, R"(invalid owner '..': "." and ".." cannot be used as a name)")},
      {.name = "delete refuses a dot name before any request",
       .args = {"delete", "--owner", "lab", "--name", "."},
       .status = 1,
       .err = line(ERROR, R"(invalid name '.': "." and ".." cannot be used as a name)")},
      {.name = "delete refuses a dot-dot name before any request",
       .args = {"delete", "--owner", "lab", "--name", ".."},
       .status = 1,
       .err = line(ERROR, R"(invalid name '..': "." and ".." cannot be used as a name)")},
      {.name = "delete answered without a body",
       .args = {"delete", "--owner", "lab", "--name", "gone"},
       .routes = {{"DELETE", kMolecules + "lab/gone", {204, "", {}}}},
       .status = 1,
       .err = line(ERROR,
                   "invalid JSON response: Failed to read JSON: EOF while parsing a value at line "
                   "1 column 0"),
       .requests = {{"DELETE " + kMolecules + "lab/gone"}}},
      {.name = "delete of an unknown molecule",
       .args = {"delete", "--owner", "lab", "--name", "nope"},
       .routes = {{"DELETE", kMolecules + "lab/nope", {404, "no such molecule", {}}}},
       .status = 1,
       .err = line(ERROR, "DELETE " + kMolecules + "lab/nope: 404: no such molecule"),
       .requests = {{"DELETE " + kMolecules + "lab/nope"}}},
  });
}

}  // namespace
}  // namespace ostrel::test
