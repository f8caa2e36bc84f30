// optimize and optimize-fusion, run in-process: the queue request and its JSON body, the job
// printed, the failures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_test.hpp"

namespace ostrel::test {
namespace {

// Checks that optimize and optimize-fusion turn their options into one POST with a JSON body and
// report the job id from the answer. An answer without a usable id still counts as queued, so only
// the message changes. A refusal by the service is an error with status 1.
class OptimizeCommand : public CommandTest {};

const std::string kQueue = H + "/api/molecules/queue-optimization";
const std::string kFusion = H + "/api/molecules/queue-fusion-optimization";

TEST_F(OptimizeCommand, Cases) {
  // The name has a space on purpose: it travels in the JSON body and has to arrive unencoded
  // there.
  const std::vector<std::string> optimize = {"optimize", "--owner",     "lab",
                                             "--name",   "RP2040 Core", "--version",
                                             "v1",       "--glb",       "model.glb"};
  // The body's keys differ from the option names: --owner is sent as username, --name as
  // moleculeName and --glb as filename. isKiCadModel is true although no option sets it. The keys
  // are in alphabetical order, and the request is the same in all the optimize cases because only
  // the answer varies.
  const Sent queued{
      .line = "POST " + kQueue,
      .body = R"({"filename":"model.glb","isKiCadModel":true,"moleculeName":"RP2040 Core",)"
              R"("username":"lab","version":"v1"})",
      .headers = {{"Content-Type", "application/json"}}};
  // The id is taken only from a string at result.jobId. A jobId at the top level, the number 42, a
  // result that is itself text and a list all print "job unknown" with a success status. For
  // fusion, an option given as empty differs from one left out: --silk-top "" is sent as an empty
  // string, while the missing f3d and usdz names are sent as null.
  run_cases({
      {.name = "optimize prints the job",
       .args = optimize,
       .routes = {{"POST", kQueue, {200, R"({"result":{"jobId":"abc123"}})", {}}}},
       .out = line(OK, R"(Optimization queued for "RP2040 Core" v1 (job abc123))"),
       .requests = {queued}},
      {.name = "optimize without a job id",
       .args = optimize,
       .routes = {{"POST", kQueue, {200, R"({"jobId":"x"})", {}}}},
       .out = line(OK, R"(Optimization queued for "RP2040 Core" v1 (job unknown))"),
       .requests = {queued}},
      {.name = "optimize with a job id that is not text",
       .args = optimize,
       .routes = {{"POST", kQueue, {200, R"({"result":{"jobId":42}})", {}}}},
       .out = line(OK, R"(Optimization queued for "RP2040 Core" v1 (job unknown))"),
       .requests = {queued}},
      {.name = "optimize with a result that is not an object",
       .args = optimize,
       .routes = {{"POST", kQueue, {200, R"({"result":"abc"})", {}}}},
       .out = line(OK, R"(Optimization queued for "RP2040 Core" v1 (job unknown))"),
       .requests = {queued}},
      {.name = "optimize answered with a list",
       .args = optimize,
       .routes = {{"POST", kQueue, {200, "[1]", {}}}},
       .out = line(OK, R"(Optimization queued for "RP2040 Core" v1 (job unknown))"),
       .requests = {queued}},
      {.name = "optimize refused",
       .args = optimize,
       .routes = {{"POST", kQueue, {403, "forbidden", {}}}},
       .status = 1,
       .err = line(ERROR, "POST " + kQueue + ": 403: forbidden"),
       .requests = {queued}},
      {.name = "optimize-fusion prints the job",
       .args = {"optimize-fusion", "--owner", "lab", "--name", "Enc", "--version", "v2",
                "--silk-top", "", "--brd", "b.brd"},
       .routes = {{"POST", kFusion, {200, R"({"result":{"jobId":"def456"}})", {}}}},
       .out = line(OK, R"(Fusion optimization queued for "Enc" v2 (job def456))"),
       .requests = {{.line = "POST " + kFusion,
                     .body = R"({"brdFilename":"b.brd","f3dFilename":null,"moleculeName":"Enc",)"
                             R"("silkscreenTopFilename":"","usdzFilename":null,"username":"lab",)"
                             R"("version":"v2"})",
                     .headers = {{"Content-Type", "application/json"}}}}},
  });
}

}  // namespace
}  // namespace ostrel::test
