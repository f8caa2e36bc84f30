/*
 * Tests the command line from arguments to exit status, standard output, standard error and the
 * HTTP requests sent, with a fake transport in place of the network. Canned replies are registered
 * on a FakeTransport, the command runs, and its outcome and recorded requests are compared with
 * exact expected texts. The bulk of the checks are tables of cases that one fixture method runs,
 * each in an emptied temporary folder. Separate tests cover what a table row cannot hold, such as
 * headers, request bodies, file modes and a failing output descriptor. The namespace-scope strings
 * build on one another, so their order in the file matters.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "api/default_urls.hpp"
#include "command_harness.hpp"
#include "console/console.hpp"
#include "driver.hpp"
#include "program/version.hpp"
#include "test_files.hpp"

namespace ostrel::test {
namespace {

namespace fs = std::filesystem;

// The reset sequence comes before the space, so the text after a tag is uncoloured. WARN has no
// colour at all. With NO_COLOR set, the driver test expects the same tags without the escape
// sequences.
const std::string OK = "\x1b[32m\x1b[1mOK:\x1b[0m ";
const std::string ERROR = "\x1b[31m\x1b[1mERROR:\x1b[0m ";
const std::string HINT = "\x1b[2mHint:\x1b[0m ";
const std::string WARN = "WARN: ";

// These std::string copies let the tests join URLs with +. They must stay above constants such as
// kPage and kImport, because namespace-scope strings in one source file are initialised in the
// order they are written.
const std::string H(kHalvane);
const std::string T(kTamsel);
const std::string W(kWiki);

std::string line(const std::string& tag, const std::string& text) { return tag + text + "\n"; }

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again. The pattern must not be empty: an empty one matches at the current position
// after each insertion and the loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// A binary glTF with one JSON chunk naming a board node and, when anchored, the molecule anchor;
// zero bytes after it up to `size`.
std::string glb(bool anchored, std::size_t size = 0) {
  std::string chunk = R"({"asset":{"version":"2.0"},"nodes":[{"name":"Board"})";
  chunk += anchored ? R"(,{"name":"molecule_anchor"}]})" : "]}";
  // A glTF chunk must end on a 4-byte boundary, and a JSON chunk is padded with spaces. The
  // anchored text is 81 bytes, so 3 spaces make 84; the plain one is 54, so 2 spaces make 56. The
  // outer % 4 turns a padding of 4 into 0 when the length already fits.
  chunk.append((4 - chunk.size() % 4) % 4, ' ');
  // Binary glTF stores its integers with the lowest byte first, so 104 becomes 68 00 00 00 in hex.
  // The braces build the string from four single characters, which keeps the zero bytes.
  auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                       static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
  };
  // The 20 bytes are the 12-byte file header (magic, version, total length) plus the 8-byte chunk
  // header (length, type). For the anchored file the total is 20 + 84 = 104.
  std::string data = "glTF" + u32(2) + u32(static_cast<std::uint32_t>(20 + chunk.size())) +
                     u32(static_cast<std::uint32_t>(chunk.size())) + "JSON" + chunk;
  // A size at or below the real length changes nothing. The zeros come after the header was built,
  // so its total length still covers the JSON part alone.
  if (size > data.size()) data.append(size - data.size(), '\0');
  return data;
}

// One canned answer, found by exact method and URL. Tests may register two for the same pair, and
// then count on the later one being served.
struct Route {
  std::string method;
  std::string url;
  // A reply holds the HTTP status, the body and a transport failure. Status 0 with a failure set
  // stands for a request that got no HTTP answer.
  Reply reply;
};

// One command line: the answers the services give, and everything the run must show. "{tmp}"
// and "{home}" in the arguments, the files and the expected texts stand for the run's temporary
// folder and home directory.
struct Case {
  std::string name;
  std::vector<std::string> args;
  std::vector<Route> routes;
  // The status has no default, so each row states it. The tables expect 0 for success and 1 for a
  // command that failed; usage errors, which end with 2, are tested apart.
  int status;
  // Both output texts are compared whole, so an extra or missing line on either stream fails the
  // case.
  std::string out;
  std::string err;
  std::vector<std::string> requests;                            // "METHOD URL", in order
  // The last two fields have defaults, so a row that needs no files or variables can end after its
  // requests.
  std::vector<std::pair<std::string, std::string>> files = {};  // made before the run
  std::map<std::string, std::string> env = {};                  // added to the environment
};

// Gives each test its own folder under the system's temporary directory, with a home and a tmp
// directory inside, so that commands writing to the home directory stay out of the real one. Tests
// either hand a table to run_cases or call run_command with environment() and a transport of their
// own.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "commands-test-XXXXXX").string();
    // mkdtemp creates the folder and overwrites the X characters in place, hence the writable
    // string. If it fails, SetUp returns with root_ still empty and GoogleTest skips the test
    // body.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directories(home());
    fs::create_directories(root_ / "tmp");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path home() const { return root_ / "home"; }
  // Both placeholders end up under root_: "{home}/.claude" becomes root_ followed by
  // "/home/.claude". The path is known only at run time, so tables have to use placeholders
  // instead of real paths.
  std::string fill(const std::string& text) const {
    return replace_all(replace_all(text, "{tmp}", root_.string()), "{home}", home().string());
  }
  // Returns a new map by value, so a test can add a token or NO_COLOR to its copy without changing
  // what later runs see.
  std::map<std::string, std::string, std::less<>> environment() const {
    return base_environment(home().string(), (root_ / "tmp").string());
  }

  // Runs each case in a fresh temporary folder, with a fresh transport.
  void run_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // Files left by the previous case, such as an installed program, would otherwise leak into
      // this one. The folder keeps its name: create_directories makes root_ again as the parent of
      // home.
      fs::remove_all(root_);
      fs::create_directories(home());
      fs::create_directories(root_ / "tmp");
      // Placeholders are filled in the path alone; the content is written as it stands. The
      // expected request lines further down are not filled either.
      for (const auto& [path, bytes] : c.files) write_file(fill(path), bytes);
      FakeTransport transport;
      for (const Route& route : c.routes) transport.reply(route.method, route.url, route.reply);
      std::vector<std::string> args;
      for (const std::string& arg : c.args) args.push_back(fill(arg));
      auto variables = environment();
      // Values from the case replace those of the base environment, which is how an install case
      // points HOME at a plain file.
      for (const auto& [name, value] : c.env) variables[name] = fill(value);
      const Outcome r = run_command(args, variables, transport);
      // EXPECT rather than ASSERT lets one run report all four differences and the remaining cases
      // still execute. The trace above puts the case's name in each failure.
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, fill(c.out));
      EXPECT_EQ(r.err, fill(c.err));
      // The whole list is compared, so order and number count. An empty list in a case asserts
      // that the command stopped before sending anything.
      EXPECT_EQ(transport.request_lines(), c.requests);
    }
  }

  // Set by SetUp and removed by TearDown. Between the two, run_cases empties and rebuilds the
  // folder under the same path.
  fs::path root_;
};

// --- the driver --------------------------------------------------------------------------------

TEST_F(Commands, DriverVersionUsageAndNoColor) {
  // Just the start of the usage message is fixed here; the rest is left open.
  const std::string missing_owner_start = "error: the following required arguments";
  FakeTransport transport;
  Outcome r = run_command({"--version"}, environment(), transport);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("ostrel-molecule ") + program::kVersion + "\n");
  EXPECT_EQ(r.err, "");

  // A run without a command is a usage error: status 2, nothing on standard output and some text
  // on standard error, whose wording is not checked.
  r = run_command({}, environment(), transport);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err, "");

  r = run_command({"delete", "--name", "x"}, environment(), transport);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with(missing_owner_start)) << r.err;
  // The one transport has served the three runs so far, so this shows that neither the version nor
  // the usage errors reach the network.
  EXPECT_TRUE(transport.requests().empty());

  auto variables = environment();
  variables["NO_COLOR"] = "1";
  transport.reply("GET", T + "/molecules", {200, "[]", {}});
  r = run_command({"list"}, variables, transport);
  EXPECT_EQ(r.out, "OK: 0 molecule(s)\n");
  // Registers a second answer for the same method and URL; the run below depends on it taking the
  // place of the empty list.
  transport.reply("GET", T + "/molecules", {500, "down", {}});
  r = run_command({"list"}, variables, transport);
  EXPECT_EQ(r.err, "ERROR: GET " + T + "/molecules: 500: down\n");
}

// --- list and delete ---------------------------------------------------------------------------

TEST_F(Commands, ListAndDelete) {
  // The expected text is taken from description(), so this test does not fix the wording of a
  // refused connection.
  const http::TransportFailure refused =
      http::transport_failure(http::FailureKind::ConnectionFailed, "Connection refused");
  // The count is the number of array elements, whatever their type, so an object and a string give
  // 2. The printed JSON has its keys sorted (owner, name goes in; name, owner comes out) and
  // U+0085 stays an escape, so the control character does not reach the terminal. An empty list
  // prints the count alone. Delete parses the answer as JSON even on success, which is why a 204
  // with an empty body ends with status 1.
  run_cases({
      {"list prints the count, then the list as indented JSON",
       {"list"},
       {{"GET", T + "/molecules", {200, R"([{"owner":"lab","name":"b\u0085"},"plain"])", {}}}},
       0,
       line(OK, "2 molecule(s)") +
           "[\n  {\n    \"name\": \"b\\u0085\",\n    \"owner\": \"lab\"\n  },\n  \"plain\"\n]\n",
       "",
       {"GET " + T + "/molecules"}},
      {"list of nothing",
       {"list"},
       {{"GET", T + "/molecules", {200, "[]", {}}}},
       0,
       line(OK, "0 molecule(s)"),
       "",
       {"GET " + T + "/molecules"}},
      {"list refused by the service",
       {"list"},
       {{"GET", T + "/molecules", {401, R"({"error":"invalid api key"})", {}}}},
       1,
       "",
       line(ERROR, "GET " + T + R"(/molecules: 401: {"error":"invalid api key"})"),
       {"GET " + T + "/molecules"}},
      {"list without a connection",
       {"list"},
       {{"GET", T + "/molecules", {0, "", refused}}},
       1,
       "",
       line(ERROR, "GET " + T + "/molecules: transport error: " + refused.description()),
       {"GET " + T + "/molecules"}},
      {"delete encodes owner and name as one segment each",
       {"delete", "--owner", "lab7", "--name", "Old Board"},
       {{"DELETE", H + "/api/molecules/lab7/Old%20Board", {200, R"({"deleted":true})", {}}}},
       0,
       line(OK, "Deleted molecule \"Old Board\" owned by lab7"),
       "",
       {"DELETE " + H + "/api/molecules/lab7/Old%20Board"}},
      {"delete refuses a dot segment before any request",
       {"delete", "--owner", "..", "--name", "x"},
       {},
       1,
       "",
       line(ERROR, R"(invalid owner '..': "." and ".." cannot be used as a name)"),
       {}},
      {"delete answered without a body",
       {"delete", "--owner", "lab", "--name", "gone"},
       {{"DELETE", H + "/api/molecules/lab/gone", {204, "", {}}}},
       1,
       "",
       line(ERROR,
            "invalid JSON response: Failed to read JSON: EOF while parsing a value at line 1 "
            "column 0"),
       {"DELETE " + H + "/api/molecules/lab/gone"}},
      {"delete of an unknown molecule",
       {"delete", "--owner", "lab", "--name", "nope"},
       {{"DELETE", H + "/api/molecules/lab/nope", {404, "no such molecule", {}}}},
       1,
       "",
       line(ERROR, "DELETE " + H + "/api/molecules/lab/nope: 404: no such molecule"),
       {"DELETE " + H + "/api/molecules/lab/nope"}},
  });
}

// An answer that is JSON but not a list is a failing or changed service, never an empty list:
// the failure names what came instead.
TEST_F(Commands, ListOfSomethingNotAListFails) {
  // Each row pairs a valid JSON answer with the words the error must use for it. The string row
  // holds "[]" inside JSON quotes, which looks like a list but is not one, and null is named
  // without an article.
  const struct {
    const char* answer;
    const char* what;
  } answers[] = {
      {R"({"error":"db down"})", "a JSON object"},
      {R"({"molecules":[{"name":"b"}]})", "a JSON object"},
      {"null", "null"},
      {R"("[]")", "a string"},
      {"0", "a number"},
      {"-2.5e3", "a number"},
      {"false", "a boolean"},
  };
  for (const auto& a : answers) {
    SCOPED_TRACE(a.answer);
    FakeTransport transport;
    // The status is 200, so the failure can come only from the shape of the body and not from the
    // HTTP status.
    transport.reply("GET", T + "/molecules", {200, a.answer, {}});
    const Outcome r = run_command({"list"}, environment(), transport);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, line(ERROR, std::string("the list service answered with ") + a.what +
                                     ", not a list"));
  }
}

// Checks that both commands carry the token and that reserved characters stay within their path
// segment. The slash in "a/b" becomes %2F, so the owner cannot split into two segments; "x?y#z%"
// becomes x%3Fy%23z%25, so no query or fragment begins and the percent sign itself is encoded.
TEST_F(Commands, ListAndDeleteSendTheToken) {
  FakeTransport transport;
  transport.reply("GET", T + "/molecules", {200, "[]", {}});
  transport.reply("DELETE", H + "/api/molecules/a%2Fb/x%3Fy%23z%25", {200, "{}", {}});
  auto variables = environment();
  variables["OSTREL_API_TOKEN"] = "tok-1";
  EXPECT_EQ(run_command({"list"}, variables, transport).status, 0);
  EXPECT_EQ(
      run_command({"delete", "--owner", "a/b", "--name", "x?y#z%"}, variables, transport).status,
      0);
  // This has to be an ASSERT, because the test indexes the second request below and a shorter list
  // would be read out of bounds.
  ASSERT_EQ(transport.requests().size(), 2u);
  for (const SentRequest& request : transport.requests()) {
    EXPECT_EQ(request.header("X-Api-Key"), "tok-1") << request.line();
  }
  EXPECT_EQ(transport.requests()[1].url, H + "/api/molecules/a%2Fb/x%3Fy%23z%25");
}

// --- health ------------------------------------------------------------------------------------

TEST_F(Commands, Health) {
  // The detail text is empty, so the expected description is the bare "Bad URL" of the failure
  // kind.
  const http::TransportFailure bad_url = http::transport_failure(http::FailureKind::BadUrl, "");
  // The hints are built from the default URL constants, while the probe lines quote H and T.
  const std::string halvane_hint =
      line(HINT, std::string("Check network. The API is at ") + api::kDefaultHalvaneUrl);
  const std::string tamsel_hint =
      line(HINT, std::string("Check network. The API is at ") + api::kDefaultTamselUrl);
  // Reachable means that the service answered, so a 401 passes but a 503 does not. Halvane has no
  // route in the first case, so its OK line rests on the transport's answer to an unregistered
  // URL. One failing probe does not stop the next: OK lines go to standard output, errors, hints
  // and the final count to standard error, and a single failure makes the status 1. The line break
  // in the 503 body is printed as a backslash and n, keeping the error on one line.
  run_cases({
      {"both reachable, even answering 404 or 401",
       {"health"},
       {{"GET", T, {401, "login first", {}}}},
       0,
       line(OK, "Halvane API reachable (" + H + ")") + line(OK, "Tamsel API reachable (" + T + ")"),
       "",
       {"GET " + H, "GET " + T}},
      {"a service answering 503 is unreachable, the other still probed",
       {"health"},
       {{"GET", H, {503, "down for\nmaintenance", {}}}},
       1,
       line(OK, "Tamsel API reachable (" + T + ")"),
       line(ERROR, "Cannot reach Halvane API: GET " + H + ": 503: down for\\nmaintenance") +
           halvane_hint + line(ERROR, "1 API(s) unreachable"),
       {"GET " + H, "GET " + T}},
      {"both unreachable",
       {"health"},
       {{"GET", H, {0, "", bad_url}}, {"GET", T, {0, "", bad_url}}},
       1,
       "",
       line(ERROR, "Cannot reach Halvane API: GET " + H + ": transport error: Bad URL") +
           halvane_hint +
           line(ERROR, "Cannot reach Tamsel API: GET " + T + ": transport error: Bad URL") +
           tamsel_hint + line(ERROR, "2 API(s) unreachable"),
       {"GET " + H, "GET " + T}},
  });
}

TEST_F(Commands, HealthProbesCarryNoToken) {
  FakeTransport transport;
  auto variables = environment();
  variables["OSTREL_API_TOKEN"] = "secret-token";
  EXPECT_EQ(run_command({"health"}, variables, transport).status, 0);
  // Without this count the loop below would pass with no requests at all, proving nothing about
  // the header.
  ASSERT_EQ(transport.requests().size(), 2u);
  for (const SentRequest& request : transport.requests()) {
    EXPECT_EQ(request.header("X-Api-Key"), std::nullopt);
  }
}

// --- optimize and optimize-fusion --------------------------------------------------------------

TEST_F(Commands, OptimizeAndOptimizeFusion) {
  const std::string queue = H + "/api/molecules/queue-optimization";
  const std::string fusion = H + "/api/molecules/queue-fusion-optimization";
  const std::vector<std::string> optimize = {"optimize", "--owner",     "lab",
                                             "--name",   "RP2040 Core", "--version",
                                             "v1",       "--glb",       "model.glb"};
  // The job id is read from result.jobId. A jobId at the top level is not used, so that case
  // prints "unknown" and still ends with 0, since the service accepted the request. A refusal such
  // as 403 ends with 1.
  run_cases({
      {"optimize prints the job",
       optimize,
       {{"POST", queue, {200, R"({"result":{"jobId":"abc123"}})", {}}}},
       0,
       line(OK, R"(Optimization queued for "RP2040 Core" v1 (job abc123))"),
       "",
       {"POST " + queue}},
      {"optimize without a job id",
       optimize,
       {{"POST", queue, {200, R"({"jobId":"x"})", {}}}},
       0,
       line(OK, R"(Optimization queued for "RP2040 Core" v1 (job unknown))"),
       "",
       {"POST " + queue}},
      {"optimize refused",
       optimize,
       {{"POST", queue, {403, "forbidden", {}}}},
       1,
       "",
       line(ERROR, "POST " + queue + ": 403: forbidden"),
       {"POST " + queue}},
      {"optimize-fusion prints the job",
       {"optimize-fusion", "--owner", "lab", "--name", "Enc", "--version", "v2", "--silk-top", "",
        "--brd", "b.brd"},
       {{"POST", fusion, {200, R"({"result":{"jobId":"def456"}})", {}}}},
       0,
       line(OK, R"(Fusion optimization queued for "Enc" v2 (job def456))"),
       "",
       {"POST " + fusion}},
  });
}

// The table above compares request lines but not bodies, so the JSON sent by both commands is
// checked here as exact text, with sorted keys and no spaces.
TEST_F(Commands, OptimizeBodies) {
  FakeTransport transport;
  transport.reply("POST", H + "/api/molecules/queue-optimization", {200, "{}", {}});
  transport.reply("POST", H + "/api/molecules/queue-fusion-optimization", {200, "{}", {}});
  run_command({"optimize", "--owner", "lab", "--name", "RP2040 Core", "--version", "v1", "--glb",
               "model.glb"},
              environment(), transport);
  run_command({"optimize-fusion", "--owner", "lab", "--name", "Enc", "--version", "v2",
               "--silk-top", "", "--brd", "b.brd"},
              environment(), transport);
  ASSERT_EQ(transport.requests().size(), 2u);
  EXPECT_EQ(transport.requests()[0].header("Content-Type"), "application/json");
  EXPECT_EQ(transport.requests()[0].body,
            R"({"filename":"model.glb","isKiCadModel":true,"moleculeName":"RP2040 Core",)"
            R"("username":"lab","version":"v1"})");
  // An option that was not given is sent as null, as for f3dFilename and usdzFilename, while the
  // empty --silk-top is sent as an empty string. The two must stay distinct.
  EXPECT_EQ(transport.requests()[1].body,
            R"({"brdFilename":"b.brd","f3dFilename":null,"moleculeName":"Enc",)"
            R"("silkscreenTopFilename":"","usdzFilename":null,"username":"lab","version":"v2"})");
}

// --- create ------------------------------------------------------------------------------------

const std::string kDescriptionWarning = line(
    WARN,
    "no --description — the Halvane molecule page will show an empty description line. Strongly "
    "recommended (the wiki requires one at publish; Halvane should match).");

TEST_F(Commands, Create) {
  const std::string create = H + "/api/molecules/create";
  const std::string queue = H + "/api/molecules/queue-optimization";
  const std::string fusion = H + "/api/molecules/queue-fusion-optimization";
  // A full set of working answers. Cases share it even when they use part of it, since run_cases
  // compares the requests made and does not mind unused routes.
  const std::vector<Route> halvane = {
      {"POST", create, {200, R"({"version":"v3"})", {}}},
      {"POST", queue, {200, R"({"result":{"jobId":"k1"}})", {}}},
      {"POST", fusion, {200, R"({"result":{"jobId":"f1"}})", {}}},
  };
  const std::vector<std::pair<std::string, std::string>> glb_file = {
      {"{tmp}/models/board.glb", "glTF\x02binary\r\n"}};
  const std::vector<std::string> board = {
      "create", "--name", "Board", "--owner", "lab", "--glb", "{tmp}/models/board.glb"};
  // Takes the list by value, so the shared base arguments stay unchanged from case to case.
  auto with = [](std::vector<std::string> args, std::initializer_list<std::string> more) {
    args.insert(args.end(), more);
    return args;
  };
  // The version in the output comes from the create answer, and the queue request follows only a
  // successful upload. If queueing fails the molecule already exists, so the run ends with 0 and
  // the OK line carries the warning. The last four cases give no description yet expect no warning
  // about it: source detection, missing files and clashing options are reported first, before any
  // request. A project file given by --pro is not enough to detect the source.
  run_cases({
      {"a KiCad molecule is uploaded and queued",
       with(board, {"--description", "A 555 blinker"}),
       halvane,
       0,
       line(OK, R"(Optimization queued for "Board" v3 (job k1))") +
           line(OK, R"(Created molecule "Board" (v3). Optimization queued.)"),
       "",
       {"POST " + create, "POST " + queue},
       glb_file},
      {"no description warns",
       with(board, {"--no-optimize", "--extra", "{tmp}/models/board.glb"}),
       halvane,
       0,
       line(OK, R"(Created molecule "Board" (v3). 1 extra file(s) attached.)"),
       kDescriptionWarning,
       {"POST " + create},
       glb_file},
      {"a Fusion molecule queues the Fusion job",
       {"create", "--name", "Enc", "--owner", "o", "--usdz", "{tmp}/e.usdz", "--description", "d"},
       halvane,
       0,
       line(OK, R"(Fusion optimization queued for "Enc" v3 (job f1))") +
           line(OK, R"(Created molecule "Enc" (v3). Fusion optimization queued.)"),
       "",
       {"POST " + create, "POST " + fusion},
       {{"{tmp}/e.usdz", "usdz"}}},
      {"a failed queue is a warning on the OK line",
       with(board, {"--description", "d"}),
       {{"POST", create, {200, R"({"version":"v1"})", {}}},
        {"POST", queue, {503, "queue down", {}}}},
       0,
       line(OK, R"(Created molecule "Board" (v1). Warning: optimization failed: POST )" + queue +
                    ": 503: queue down"),
       "",
       {"POST " + create, "POST " + queue},
       glb_file},
      {"a failed upload queues nothing",
       board,
       {{"POST", create, {401, "no key", {}}}},
       1,
       "",
       kDescriptionWarning + line(ERROR, "POST " + create + ": 401: no key"),
       {"POST " + create},
       glb_file},
      {"nothing to detect the source from",
       {"create", "--name", "n", "--owner", "o", "--pro", "{tmp}/p.kicad_pro"},
       halvane,
       1,
       "",
       line(ERROR, "Cannot detect source type. Provide --source or at least one design file."),
       {}},
      {"an explicit source without files",
       {"create", "--name", "n", "--owner", "o", "--source", "fusion"},
       halvane,
       1,
       "",
       line(ERROR, "No files provided. Use --glb, --pcb, --usdz, --obj, etc."),
       {}},
      {"a missing file fails before anything is sent",
       {"create", "--name", "n", "--owner", "o", "--glb", "{tmp}/missing.glb"},
       halvane,
       1,
       "",
       line(ERROR, "read {tmp}/missing.glb: No such file or directory"),
       {}},
      {"--step and --glb together",
       with(board, {"--step", "{tmp}/a.step"}),
       halvane,
       1,
       "",
       line(ERROR, "--step and --glb are mutually exclusive (the STEP is converted to GLB)."),
       {},
       glb_file},
  });
}

// "name" → (file name, content) of each part of a multipart body, in order.
std::vector<std::string> part_lines(const SentRequest& request) {
  // Returns the raw text of each part, headers included, so the caller compares names, file names
  // and content in one go. A missing header becomes an empty string, which fails the check on the
  // boundary prefix.
  const std::string type = request.header("Content-Type").value_or("");
  const std::string prefix = "multipart/form-data; boundary=";
  EXPECT_TRUE(type.starts_with(prefix + "----OstrelMolCli")) << type;
  // In a multipart body the delimiter is the announced boundary with two more dashes in front, and
  // the closing one has two dashes after it as well.
  const std::string boundary = "--" + type.substr(prefix.size());
  std::vector<std::string> parts;
  const std::string& body = request.body;
  EXPECT_TRUE(body.ends_with(boundary + "--\r\n"));
  // Each part lies between two delimiters, less the line break after the first and the one before
  // the second, 2 bytes each. With delimiter "--B" and body "--B\r\nX\r\n--B--\r\n", start is 5
  // and next is 8, so 8 - 5 - 2 = 1 byte, "X", is taken. The search then starts past the closing
  // delimiter, finds nothing and ends the loop. Content that contained the delimiter would be
  // split.
  for (std::size_t at = body.find(boundary); at != std::string::npos;) {
    const std::size_t start = at + boundary.size() + 2;
    const std::size_t next = body.find(boundary, start);
    if (next == std::string::npos) break;
    parts.push_back(body.substr(start, next - start - 2));
    at = next;
  }
  return parts;
}

TEST_F(Commands, CreateStreamsTheFilesFromDiskAsFormParts) {
  // The length 14 is explicit because the content holds a zero byte, where a plain C string would
  // end. The zero and the CRLF at the end show that the upload keeps binary content unchanged.
  write_file(root_ / "models" / "board.glb", std::string("glTF\x02\0binary\r\n", 14));
  write_file(root_ / "x" / "datasheet.pdf", "%PDF");
  FakeTransport transport;
  transport.reply("POST", H + "/api/molecules/create", {200, R"({"version":"v3"})", {}});
  auto variables = environment();
  variables["OSTREL_API_TOKEN"] = "tok";
  const Outcome r =
      run_command({"create", "--name", "Board", "--owner", "lab", "--glb",
                   (root_ / "models" / "board.glb").string(), "--description", "A 555 blinker",
                   "--extra", (root_ / "x" / "datasheet.pdf").string(), "--no-optimize"},
                  variables, transport);
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(transport.requests().size(), 1u);
  const SentRequest& sent = transport.requests()[0];
  EXPECT_EQ(sent.header("X-Api-Key"), "tok");
  // The expected text of a plain form field: one header, an empty line, then the value.
  const auto field = [](const std::string& name, const std::string& value) {
    return "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value;
  };
  // The expected text of a file part, which adds the file name and a generic content type. The
  // file name is the last component of the path, without its folders.
  const auto file = [](const std::string& name, const std::string& filename,
                       const std::string& content) {
    return "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + filename +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content;
  };
  // Order matters in this comparison: text fields first, then the GLB, then the extra files,
  // numbered from 0. No --source was given, so "kicad" was derived from the --glb option.
  EXPECT_EQ(part_lines(sent),
            (std::vector<std::string>{
                field("sourceType", "kicad"), field("name", "Board"), field("username", "lab"),
                field("description", "A 555 blinker"),
                file("glbFile", "board.glb", std::string("glTF\x02\0binary\r\n", 14)),
                file("extraFile_0", "datasheet.pdf", "%PDF")}));
}

// --- import ------------------------------------------------------------------------------------

const std::string kSlug = "relay-board-12";
const std::string kPage = W + "/api/v1/pages/relay-board-12";
// The download URL ends in the model_3d_path of the page answer below; the two must change
// together.
const std::string kBlob = W + "/blob/component/relay-board-12/models/relay.glb";
const std::string kImport = H + "/api/molecules/import";
const std::string kPageAnswer =
    R"({"page":{"type":"component","title":"Relay board"},"metadata":{"model_3d_path":"models/relay.glb"}})";
const std::string kPrivate =
    " (Private molecules aren't supported by import yet — make it public, or share its GLB.)";
// Expected when the page's file list cannot be read. It warns without stopping the import.
const std::string kNoAttach =
    "the wiki page has neither a _footprint.json nor a board file — the molecule will have NO wire "
    "attach points in Halvane. Publish the footprint or the board (molecule-publish skill), then "
    "re-import.";
// The text begins with the usual GLB path. The case with another path reuses the part from " has
// no" on.
const std::string kNoAnchor =
    "models/relay.glb has no molecule_anchor node — it looks like a plain (unanchored) "
    "conversion, likely the wiki's publish-time auto-convert shadowing the OCCT molecule GLB. The "
    "board will import off-origin. Re-publish the anchored GLB as <slug>.glb (see the "
    "molecule-publish skill), then re-import.";

// Builds the success line for the fixed slug and owner. The size is in whole units of 1024 bytes,
// rounded down: the 3000-byte GLB gives 2. The name goes into the link as it stands, spaces
// included.
std::string imported(const std::string& name, int kb, const std::string& version) {
  return line(OK, "Imported 'relay-board-12' → lab/" + name +
                      " (server-side: reused wiki GLB models/relay.glb, " + std::to_string(kb) +
                      " KB, sources carried, footprint attached from the page's board; no "
                      "re-optimization). Version " +
                      version + ". " + api::kDefaultHalvaneUrl + "/lab/molecules/" + name);
}

// The published molecule, with one route replaced or added.
std::vector<Route> published(std::vector<Route> changed = {}) {
  std::vector<Route> routes = {
      {"GET", kPage, {200, kPageAnswer, {}}},
      {"GET", kPage + "/files", {200, R"({"files":[{"path":"relay_footprint.json"}]})", {}}},
      {"GET", kBlob, {200, glb(true, 3000), {}}},
      {"POST", kImport, {200, R"({"version":"4"})", {}}},
  };
  // Changed routes go after the standard ones, so an override works because the transport serves
  // the answer registered last for a URL.
  routes.insert(routes.end(), changed.begin(), changed.end());
  return routes;
}

TEST_F(Commands, Import) {
  // The full sequence of a successful import. The failing cases list a beginning of it, which
  // shows where the command stopped.
  const std::vector<std::string> all = {"GET " + kPage, "GET " + kPage + "/files", "GET " + kBlob,
                                        "POST " + kImport};
  const std::vector<std::string> args = {"import", kSlug, "--owner", "lab"};
  // Without --name the slug loses its trailing number, so relay-board-12 becomes relay-board; a
  // given name keeps its own "-7". An unreadable page, a missing GLB path and a failed or empty
  // download stop the import, but an unreadable file list leads to a warning and the import goes
  // on. The anchor warning is printed before the attach warning, although the file list is fetched
  // first. Warnings that are not strings are printed as JSON, such as 3. A GLB path with control
  // characters is requested as it is and escaped only when printed.
  run_cases({
      {"the wiki page, its files, the GLB, then the import", args, published(), 0,
       imported("relay-board", 2, "4"), "", all},
      {"the name option is used as it is",
       {"import", kSlug, "--owner", "lab", "--name", "Relay Board-7"},
       published(),
       0,
       imported("Relay Board-7", 2, "4"),
       "",
       all},
      {"a page that cannot be read",
       args,
       published({{"GET", kPage, {404, R"({"error":"not found"})", {}}}}),
       1,
       "",
       line(ERROR, "could not read molecule 'relay-board-12' from the wiki (" + W + "): GET " +
                       kPage + R"(: 404: {"error":"not found"}.)" + kPrivate),
       {"GET " + kPage}},
      {"a page without a GLB",
       args,
       published({{"GET", kPage, {200, R"({"metadata":{"model_3d_path":""}})", {}}}}),
       1,
       "",
       line(ERROR,
            "molecule 'relay-board-12' has no published GLB on the wiki (no model_3d_path). "
            "Publish it as a component with a STEP (ostrelpkg publish auto-converts STEP→GLB), "
            "then retry."),
       {"GET " + kPage}},
      {"a GLB that cannot be downloaded",
       args,
       published({{"GET", kBlob, {500, "disk on fire", {}}}}),
       1,
       "",
       line(ERROR,
            "failed to download GLB from " + kBlob + ": GET " + kBlob + ": 500: disk on fire"),
       {"GET " + kPage, "GET " + kPage + "/files", "GET " + kBlob}},
      {"an empty GLB",
       args,
       published({{"GET", kBlob, {200, "", {}}}}),
       1,
       "",
       line(ERROR, "GLB at " + kBlob + " was empty"),
       {"GET " + kPage, "GET " + kPage + "/files", "GET " + kBlob}},
      {"warnings come before a failing import", args,
       published({{"GET", kPage + "/files", {404, "", {}}},
                  {"GET", kBlob, {200, glb(false), {}}},
                  {"POST", kImport, {409, R"({"error":"exists"})", {}}}}),
       1, "",
       line(WARN, kNoAnchor) + line(WARN, kNoAttach) +
           line(ERROR, "POST " + kImport + R"(: 409: {"error":"exists"})"),
       all},
      {"the service's warnings, escaped", args,
       published({{"POST", kImport, {200, R"({"version":"5","warnings":["check\nthis",3]})", {}}}}),
       0, imported("relay-board", 2, "5"), line(WARN, "check\\nthis") + line(WARN, "3"), all},
      // Outside text that starts with U+001E is no layout of the program's own: a warning of
      // the service or a GLB path of the wiki cannot add lines of its own (an ERROR line).
      {"the service's warning cannot forge a line", args,
       published({{"POST",
                   kImport,
                   {200, R"({"version":"5","warnings":["\u001e\nERROR: forged\r\n"]})", {}}}}),
       0, imported("relay-board", 2, "5"), line(WARN, "\\x1e\\nERROR: forged\\r\\n"), all},
      {"the wiki's GLB path cannot forge a line",
       args,
       published(
           {{"GET", kPage, {200, R"({"metadata":{"model_3d_path":"\u001e\nERROR: x.glb"}})", {}}},
            {"GET", W + "/blob/component/relay-board-12/\x1e\nERROR: x.glb", {200, glb(false), {}}},
            {"POST", kImport, {409, "exists", {}}}}),
       1,
       "",
       line(WARN, "\\x1e\\nERROR: x.glb" + kNoAnchor.substr(kNoAnchor.find(" has no"))) +
           line(ERROR, "POST " + kImport + ": 409: exists"),
       {"GET " + kPage, "GET " + kPage + "/files",
        "GET " + W + "/blob/component/relay-board-12/\x1e\nERROR: x.glb", "POST " + kImport}},
      {"a dot slug is refused before any request",
       {"import", "..", "--owner", "lab"},
       published(),
       1,
       "",
       line(ERROR, R"(invalid slug '..': "." and ".." cannot be used as a name)"),
       {}},
  });
}

TEST_F(Commands, ImportSendsTheTokenOnlyToHalvane) {
  FakeTransport transport;
  for (const Route& route : published()) transport.reply(route.method, route.url, route.reply);
  auto variables = environment();
  variables["OSTREL_API_TOKEN"] = "tok-9";
  ASSERT_EQ(run_command({"import", kSlug, "--owner", "lab"}, variables, transport).status, 0);
  const auto& requests = transport.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The first three requests go to the wiki, which must not receive the Halvane token; the fourth
  // is the import itself.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(requests[i].header("X-Api-Key"), std::nullopt);
  EXPECT_EQ(requests[3].header("X-Api-Key"), "tok-9");
  EXPECT_EQ(
      requests[3].body,
      R"({"includeSource":true,"name":"relay-board","owner":"lab","wikiRef":"relay-board-12"})");
}

// A large download draws the progress line on a terminal, and erases it when it ends.
TEST_F(Commands, ImportShowsTheProgressOfALargeGlbOnATerminal) {
  // The size is 5 MiB, which the success line reports as 5 * 1024 = 5120 KB.
  const std::size_t size = std::size_t{5} * 1024 * 1024;
  for (const bool terminal : {true, false}) {
    FakeTransport transport;
    for (const Route& route : published({{"GET", kBlob, {200, glb(true, size), {}}}})) {
      transport.reply(route.method, route.url, route.reply);
    }
    const Outcome r =
        run_command({"import", kSlug, "--owner", "lab"}, environment(), transport, terminal);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, imported("relay-board", 5120, "4"));
    // A carriage return followed by ESC [K goes back to the start of the line and clears it, once
    // before the progress text and once to erase it. Without a terminal nothing is drawn, so logs
    // and pipes get no control sequences. The success line on standard output is the same both
    // ways.
    EXPECT_EQ(r.err, terminal ? "\r\x1b[K5.0 MiB / 5.0 MiB\r\x1b[K" : "");
  }
}

// --- install -----------------------------------------------------------------------------------

TEST_F(Commands, Install) {
  const std::string skill = "{home}/.claude/skills/ostrel-molecule/SKILL.md";
  // The skill is installed before the binary. A bad binary folder therefore leaves the skill's OK
  // line on standard output, while a bad home stops the command before anything is reported as
  // installed. Both failures use a plain file where a directory is needed, which gives "Not a
  // directory" whatever rights the test runs with.
  run_cases({
      {"the skill, then the binary",
       {"install", "--bin-dir", "{tmp}/opt/bin"},
       {},
       0,
       line(OK, "Installed skill to " + skill) +
           line(OK, "Binary installed to {tmp}/opt/bin/ostrel-molecule"),
       "",
       {}},
      {"a bin dir under a file fails after the skill",
       {"install", "--bin-dir", "{tmp}/file/bin"},
       {},
       1,
       line(OK, "Installed skill to " + skill),
       line(ERROR, "mkdir {tmp}/file/bin: Not a directory"),
       {},
       {{"{tmp}/file", "not a directory\n"}}},
      {"a home that is a file fails before the binary",
       {"install", "--bin-dir", "{tmp}/bin"},
       {},
       1,
       "",
       line(ERROR, "mkdir {tmp}/home-file/.claude/skills/ostrel-molecule: Not a directory"),
       {},
       {{"{tmp}/home-file", ""}},
       {{"HOME", "{tmp}/home-file"}}},
  });
}

TEST_F(Commands, InstallCopiesTheRunningProgramWithMode755) {
  FakeTransport transport;
  const fs::path bin = root_ / "opt" / "bin";
  const Outcome r = run_command({"install", "--bin-dir", bin.string()}, environment(), transport);
  ASSERT_EQ(r.status, 0) << r.err;
  const fs::path target = bin / "ostrel-molecule";
  // The command installs the program that is running, which here is the test binary itself, so the
  // copy is compared with /proc/self/exe byte for byte.
  EXPECT_EQ(read_file(target), read_file("/proc/self/exe"));
  struct stat st = {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type and keeps the permission bits together with setuid, setgid and
  // sticky, so none of those three may be set.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  EXPECT_TRUE(read_file(home() / ".claude/skills/ostrel-molecule/SKILL.md")
                  .starts_with("---\nname: ostrel-molecule\n"));
}

// --- a standard output that cannot be written --------------------------------------------------

TEST_F(Commands, FailedStandardOutputIsTheCommandsError) {
  // On Linux /dev/full opens normally but fails each write with ENOSPC, which imitates a full disk
  // behind standard output.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const fs::path err_path = root_ / "stderr";
  // Both commands try to write an OK line and lose it. They differ in whether the command had
  // already failed for a reason of its own, which decides the last ERROR line.
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  } rows[] = {
      // The OK line is lost: the command fails with the write's error.
      {{"list"}, 1, line(ERROR, "write standard output: No space left on device")},
      // A command that failed anyway keeps its own ERROR line as the last.
      {{"health"},
       1,
       line(ERROR, "Cannot reach Halvane API: GET " + H + ": 503: down") +
           line(HINT, std::string("Check network. The API is at ") + api::kDefaultHalvaneUrl) +
           line(ERROR, "1 API(s) unreachable")},
  };
  for (const Row& row : rows) {
    // Truncating the file matters from the second row on, since both rows write their standard
    // error to the same path.
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(err, 0);
    FakeTransport transport;
    transport.reply("GET", T + "/molecules", {200, "[1]", {}});
    transport.reply("GET", H, {503, "down", {}});
    // The console is built directly on the two descriptors, because this test needs a real write
    // to fail. That is why it calls run_command_line itself, with the program name as the first
    // argument.
    Console console(full, err);
    std::vector<std::string> argv{"ostrel-molecule"};
    argv.insert(argv.end(), row.args.begin(), row.args.end());
    // The local variable has the same name as the fixture's method, so the call needs this-> to
    // reach the method.
    const Environment environment(this->environment());
    EXPECT_EQ(run_command_line(argv, environment, transport.transport(), console), row.status);
    // The write error stays recorded in the console for both rows, even for health, whose messages
    // do not mention it.
    EXPECT_EQ(console.output_error(), ENOSPC);
    ::close(err);
    EXPECT_EQ(read_file(err_path), row.err);
  }
  ::close(full);
}

}  // namespace
}  // namespace ostrel::test
