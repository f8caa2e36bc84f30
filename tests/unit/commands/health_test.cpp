// health, run in-process: both probes, in order, whatever the first gives, and the summary.
#include <gtest/gtest.h>

#include <string>

#include "api/default_urls.hpp"
#include "command_test.hpp"

namespace ostrel::test {
namespace {

// Checks that health asks H first and T second, and that a failed first probe does not stop the
// second. Reachable services are reported on standard output, while failures, their hints and the
// closing count go to standard error and turn the exit status to 1.
class HealthCommand : public CommandTest {};

TEST_F(HealthCommand, Cases) {
  // Stands for a request that got no HTTP answer, so the replies carrying it have status 0. Its
  // detail is empty, and the expected message ends at "Bad URL".
  const http::TransportFailure bad_url = http::transport_failure(http::FailureKind::BadUrl, "");
  // The hint is built from the default URL constant, whereas the error line before it names H, the
  // address probed.
  const std::string halvane_hint =
      line(HINT, std::string("Check network. The API is at ") + api::kDefaultHalvaneUrl);
  const std::string tamsel_hint =
      line(HINT, std::string("Check network. The API is at ") + api::kDefaultTamselUrl);
  // Shared by the cases where both probes succeed, and it fixes the order of the two lines.
  const std::string reachable =
      line(OK, "Halvane API reachable (" + H + ")") + line(OK, "Tamsel API reachable (" + T + ")");
  // An answer of 401 still proves that the service is there, but 503 counts as unreachable. The
  // newline in the 503 body is expected as a backslash and an n, which keeps the error on one
  // line.
  run_cases({
      {.name = "both reachable, even answering 404 or 401",
       .args = {"health"},
       .routes = {{"GET", T, {401, "login first", {}}}},
       .out = reachable,
       .requests = {{"GET " + H}, {"GET " + T}}},
      {.name = "the probes carry no token",
       .args = {"health"},
       .env = {{"OSTREL_API_TOKEN", "secret-token"}},
       .out = reachable,
       .requests = {{.line = "GET " + H, .headers = {{"X-Api-Key", std::nullopt}}},
                    {.line = "GET " + T, .headers = {{"X-Api-Key", std::nullopt}}}}},
      {.name = "a service answering 503 is unreachable, the other still probed",
       .args = {"health"},
       .routes = {{"GET", H, {503, "down for\nmaintenance", {}}}},
       .status = 1,
       .out = line(OK, "Tamsel API reachable (" + T + ")"),
       .err = line(ERROR, "Cannot reach Halvane API: GET " + H + ": 503: down for\\nmaintenance") +
              halvane_hint + line(ERROR, "1 API(s) unreachable"),
       .requests = {{"GET " + H}, {"GET " + T}}},
      {.name = "both unreachable",
       .args = {"health"},
       .routes = {{"GET", H, {0, "", bad_url}}, {"GET", T, {0, "", bad_url}}},
       .status = 1,
       .err = line(ERROR, "Cannot reach Halvane API: GET " + H + ": transport error: Bad URL") +
              halvane_hint +
              line(ERROR, "Cannot reach Tamsel API: GET " + T + ": transport error: Bad URL") +
              tamsel_hint + line(ERROR, "2 API(s) unreachable"),
       .requests = {{"GET " + H}, {"GET " + T}}},
  });
}

}  // namespace
}  // namespace ostrel::test
