// create, run in-process: the upload and the queue request that follows it, the messages, the
// failures found before anything is sent, and the form parts streamed from disk.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "command_test.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

class CreateCommand : public CommandTest {};

// H is an inline variable defined in the header ahead of these constants, so it is initialized
// before they are built from it.
const std::string kCreate = H + "/api/molecules/create";
const std::string kQueue = H + "/api/molecules/queue-optimization";
const std::string kFusion = H + "/api/molecules/queue-fusion-optimization";

// Goes to the error stream without changing the exit status. The text is compared byte for byte,
// including the line feed that line() adds, and the WARN tag carries no colour codes.
const std::string kDescriptionWarning = line(
    WARN,
    "no --description — the Halvane molecule page will show an empty description line. Strongly "
    "recommended (the wiki requires one at publish; Halvane should match).");

TEST_F(CreateCommand, Cases) {
  // The version "v3" exists only in the upload answer, so finding it in the messages and in the
  // queue body shows that it was carried over. The two job ids differ, so the printed one tells
  // which queue endpoint was used.
  const std::vector<Route> halvane = {
      {"POST", kCreate, {200, R"({"version":"v3"})", {}}},
      {"POST", kQueue, {200, R"({"result":{"jobId":"k1"}})", {}}},
      {"POST", kFusion, {200, R"({"result":{"jobId":"f1"}})", {}}},
  };
  // The queue request is expected to name this file "board.glb", without its folder.
  const std::vector<std::pair<std::string, std::string>> glb_file = {
      {"{tmp}/models/board.glb", "glTF\x02binary\r\n"}};
  // Holds no --description, so a case that uses it unextended and reaches the upload has to expect
  // the warning too.
  const std::vector<std::string> board = {
      "create", "--name", "Board", "--owner", "lab", "--glb", "{tmp}/models/board.glb"};
  // Takes the list by value, so extending it for one case leaves the shared one as it was for the
  // next.
  auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };
  // Fields left out of a case are still checked, against their defaults: status 0, empty streams
  // and no requests. A case without .requests therefore proves that nothing was sent, even where
  // routes stand ready to answer. The source is detected from the design file: --glb leads to the
  // KiCad queue and --usdz to the Fusion one, while a project file, bottom silkscreen, Eagle
  // schematic or extra file is not enough. A queue failure after a good upload keeps status 0 and
  // adds its warning to the OK line; a failed upload gives status 1.
  run_cases({
      {.name = "a KiCad molecule is uploaded and queued",
       .args = with(board, {"--description", "A 555 blinker"}),
       .routes = halvane,
       .files = glb_file,
       .out = line(OK, R"(Optimization queued for "Board" v3 (job k1))") +
              line(OK, R"(Created molecule "Board" (v3). Optimization queued.)"),
       .requests = {{"POST " + kCreate},
                    {.line = "POST " + kQueue,
                     .body = R"({"filename":"board.glb","isKiCadModel":true,)"
                             R"("moleculeName":"Board","username":"lab","version":"v3"})",
                     .headers = {{"Content-Type", "application/json"}}}}},
      {.name = "no description warns",
       .args = with(board, {"--no-optimize", "--extra", "{tmp}/models/board.glb"}),
       .routes = halvane,
       .files = glb_file,
       .out = line(OK, R"(Created molecule "Board" (v3). 1 extra file(s) attached.)"),
       .err = kDescriptionWarning,
       .requests = {{"POST " + kCreate}}},
      {.name = "a Fusion molecule queues the Fusion job",
       .args = {"create", "--name", "Enc", "--owner", "o", "--usdz", "{tmp}/e.usdz",
                "--description", "d"},
       .routes = halvane,
       .files = {{"{tmp}/e.usdz", "usdz"}},
       .out = line(OK, R"(Fusion optimization queued for "Enc" v3 (job f1))") +
              line(OK, R"(Created molecule "Enc" (v3). Fusion optimization queued.)"),
       .requests = {{"POST " + kCreate},
                    {.line = "POST " + kFusion,
                     .body = R"({"brdFilename":null,"f3dFilename":null,"moleculeName":"Enc",)"
                             R"("silkscreenTopFilename":"","usdzFilename":"e.usdz","username":"o",)"
                             R"("version":"v3"})"}}},
      {.name = "a failed queue is a warning on the OK line",
       .args = with(board, {"--description", "d"}),
       .routes = {{"POST", kCreate, {200, R"({"version":"v1"})", {}}},
                  {"POST", kQueue, {503, "queue down", {}}}},
       .files = glb_file,
       .out = line(OK, R"(Created molecule "Board" (v1). Warning: optimization failed: POST )" +
                           kQueue + ": 503: queue down"),
       .requests = {{"POST " + kCreate}, {"POST " + kQueue}}},
      {.name = "a failed queue is a warning on the OK line, before the extra files",
       .args = {"create", "--name", "n", "--owner", "o", "--glb", "{tmp}/m.glb", "--extra",
                "{tmp}/a.pdf", "--description", "d"},
       .routes = {{"POST", kCreate, {200, R"({"version":"v1"})", {}}},
                  {"POST", kQueue, {503, "queue down", {}}}},
       .files = {{"{tmp}/m.glb", "<m.glb>"}, {"{tmp}/a.pdf", "<a.pdf>"}},
       .out = line(OK, R"(Created molecule "n" (v1). Warning: optimization failed: POST )" +
                           kQueue + ": 503: queue down 1 extra file(s) attached."),
       .requests = {{"POST " + kCreate}, {"POST " + kQueue}}},
      {.name = "a failed upload queues nothing",
       .args = board,
       .routes = {{"POST", kCreate, {401, "no key", {}}}},
       .files = glb_file,
       .status = 1,
       .err = kDescriptionWarning + line(ERROR, "POST " + kCreate + ": 401: no key"),
       .requests = {{"POST " + kCreate}}},
      {.name = "nothing to detect the source from",
       .args = {"create", "--name", "n", "--owner", "o", "--pro", "{tmp}/p.kicad_pro"},
       .routes = halvane,
       .status = 1,
       .err =
           line(ERROR, "Cannot detect source type. Provide --source or at least one design file.")},
      {.name = "nothing to detect the source from, the pro file alone",
       .args = {"create", "--name", "n", "--owner", "o", "--pro", "p.kicad_pro"},
       .status = 1,
       .err =
           line(ERROR, "Cannot detect source type. Provide --source or at least one design file.")},
      {.name = "nothing to detect the source from, the bottom silkscreen",
       .args = {"create", "--name", "n", "--owner", "o", "--silk-bottom", "b.png"},
       .status = 1,
       .err =
           line(ERROR, "Cannot detect source type. Provide --source or at least one design file.")},
      {.name = "nothing to detect the source from, an Eagle schematic",
       .args = {"create", "--name", "n", "--owner", "o", "--sch-eagle", "e.sch"},
       .status = 1,
       .err =
           line(ERROR, "Cannot detect source type. Provide --source or at least one design file.")},
      {.name = "nothing to detect the source from, an extra file",
       .args = {"create", "--name", "n", "--owner", "o", "--extra", "x.pdf"},
       .status = 1,
       .err =
           line(ERROR, "Cannot detect source type. Provide --source or at least one design file.")},
      {.name = "nothing to detect the source from, no file at all",
       .args = {"create", "--name", "n", "--owner", "o"},
       .status = 1,
       .err =
           line(ERROR, "Cannot detect source type. Provide --source or at least one design file.")},
      {.name = "an explicit source without files",
       .args = {"create", "--name", "n", "--owner", "o", "--source", "fusion"},
       .routes = halvane,
       .status = 1,
       .err = line(ERROR, "No files provided. Use --glb, --pcb, --usdz, --obj, etc.")},
      {.name = "a missing file fails before anything is sent",
       .args = {"create", "--name", "n", "--owner", "o", "--glb", "{tmp}/missing.glb"},
       .routes = halvane,
       .status = 1,
       .err = line(ERROR, "read {tmp}/missing.glb: No such file or directory")},
      {.name = "--step and --glb together",
       .args = with(board, {"--step", "{tmp}/a.step"}),
       .routes = halvane,
       .files = glb_file,
       .status = 1,
       .err =
           line(ERROR, "--step and --glb are mutually exclusive (the STEP is converted to GLB).")},
  });
}

// An upload answer without a version as text: the molecule's version is "unknown", in the queue
// request too.
TEST_F(CreateCommand, VersionFallsBackToUnknown) {
  std::vector<Case> cases;
  // All four are valid JSON, but none is an object with text under "version": a number there, an
  // empty object, an array, and a bare string that must not be taken for the version itself.
  for (const char* answer : {R"({"version":3})", "{}", "[1]", R"("v9")"}) {
    // The answer doubles as the case name, so a failure's trace shows which one broke. The queue
    // answers "{}", without a job id, which is why the job is printed as "unknown" as well.
    cases.push_back(
        {.name = answer,
         .args = {"create", "--name", "n", "--owner", "o", "--glb", "{tmp}/m.glb", "--description",
                  "d"},
         .routes = {{"POST", kCreate, {200, answer, {}}}, {"POST", kQueue, {200, "{}", {}}}},
         .files = {{"{tmp}/m.glb", "<m.glb>"}},
         .out = line(OK, R"(Optimization queued for "n" unknown (job unknown))") +
                line(OK, R"(Created molecule "n" (unknown). Optimization queued.)"),
         .requests = {{"POST " + kCreate},
                      {.line = "POST " + kQueue,
                       .body = R"({"filename":"m.glb","isKiCadModel":true,"moleculeName":"n",)"
                               R"("username":"o","version":"unknown"})"}}});
  }
  run_cases(cases);
}

// "name" → (file name, content) of each part of a multipart body, in order.
std::vector<std::string> part_lines(const SentRequest& request) {
  const std::string type = request.header("Content-Type").value_or("");
  const std::string prefix = "multipart/form-data; boundary=";
  // An EXPECT, as the fatal ASSERT macros work only in functions returning void. Just the fixed
  // start of the boundary is checked; the rest is taken from the header as it comes.
  EXPECT_TRUE(type.starts_with(prefix + "----OstrelMolCli")) << type;
  // In the body, each delimiter is the header's boundary with two more hyphens in front.
  const std::string boundary = "--" + type.substr(prefix.size());
  std::vector<std::string> parts;
  const std::string& body = request.body;
  // The last delimiter is marked by two hyphens after it.
  EXPECT_TRUE(body.ends_with(boundary + "--\r\n"));
  for (std::size_t at = body.find(boundary); at != std::string::npos;) {
    // Skips the delimiter and its line break. With a delimiter of 20 bytes at 0, the part starts
    // at 22.
    const std::size_t start = at + boundary.size() + 2;
    const std::size_t next = body.find(boundary, start);
    // No delimiter follows the closing one, so the search from there fails and ends the loop.
    if (next == std::string::npos) break;
    // Drops only the line break that belongs to the next delimiter: with start 22 and next 34, the
    // part is 10 bytes. Content that itself ends in a line break, like the board file below, keeps
    // it.
    parts.push_back(body.substr(start, next - start - 2));
    at = next;
  }
  return parts;
}

// Calls run_command directly instead of using a Case, because the boundary is not known beforehand
// and the body has to be split before it can be compared.
TEST_F(CreateCommand, StreamsTheFilesFromDiskAsFormParts) {
  // The length is given because the content holds a zero byte, where a plain literal would end
  // after 5 of the 14 bytes. A file read as text or cut at the zero would show up in the
  // comparison.
  write_file(root_ / "models" / "board.glb", std::string("glTF\x02\0binary\r\n", 14));
  write_file(root_ / "x" / "datasheet.pdf", "%PDF");
  FakeTransport transport;
  // The upload is the only route needed, as --no-optimize leaves out the queue request.
  transport.reply("POST", H + "/api/molecules/create", {200, R"({"version":"v3"})", {}});
  auto variables = environment();
  // The base environment sets no token; this one is expected back in the X-Api-Key header.
  variables["OSTREL_API_TOKEN"] = "tok";
  const Outcome r =
      run_command({"create", "--name", "Board", "--owner", "lab", "--glb",
                   (root_ / "models" / "board.glb").string(), "--description", "A 555 blinker",
                   "--extra", (root_ / "x" / "datasheet.pdf").string(), "--no-optimize"},
                  variables, transport);
  ASSERT_EQ(r.status, 0) << r.err;
  // Fatal, since the next line indexes the first request.
  ASSERT_EQ(transport.requests().size(), 1u);
  const SentRequest& sent = transport.requests()[0];
  EXPECT_EQ(sent.header("X-Api-Key"), "tok");
  // A plain field has one header, a blank line and the value; a file part also names its file and
  // gives a content type.
  const auto field = [](const std::string& name, const std::string& value) {
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
  };
  const auto file = [](const std::string& name, const std::string& filename,
                       const std::string& content) {
    return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content;
  };
  // Compares the order of the parts as well as their bytes. "kicad" was never passed but follows
  // from --glb, --owner is sent as "username", file names lose their folders, and extra files are
  // numbered from 0.
  EXPECT_EQ(part_lines(sent),
            (std::vector<std::string>{
                field("sourceType", "kicad"), field("name", "Board"), field("username", "lab"),
                field("description", "A 555 blinker"),
                file("glbFile", "board.glb", std::string("glTF\x02\0binary\r\n", 14)),
                file("extraFile_0", "datasheet.pdf", "%PDF")}));
}

}  // namespace
}  // namespace ostrel::test
