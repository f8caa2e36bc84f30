// import, run in-process: the wiki requests, the GLB checks, the import request and its body, the
// warnings and failures, and the progress of a large download.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "api/default_urls.hpp"
#include "command_test.hpp"
#include "glb_builder.hpp"

namespace ostrel::test {
namespace {

// Drives import through its chain of requests: the wiki page, the page's file list, the GLB, then
// the POST that asks Halvane to import. Cases start from the routes of a molecule that imports
// cleanly and override single answers, so each failure shows where the chain stops. The URLs, the
// page answer and the expected texts repeat the same slug and GLB path and have to change
// together.
class ImportCommand : public CommandTest {};

// A binary glTF with one JSON chunk naming a board node and, when anchored, the molecule anchor;
// zero bytes after it up to `size`.
std::string glb(bool anchored, std::size_t size = 0) {
  // The node array is left open here and closed by whichever ending is chosen, so both variants
  // are complete JSON and differ only in the anchor node.
  std::string data = glb_with(R"({"asset":{"version":"2.0"},"nodes":[{"name":"Board"})" +
                              std::string(anchored ? R"(,{"name":"molecule_anchor"}]})" : "]}"));
  // The size is a minimum: data that is already longer is kept whole. The test also guards the
  // unsigned subtraction, which would wrap to a huge count with the default size of 0.
  if (size > data.size()) data.append(size - data.size(), '\0');
  return data;
}

// Without --name, the molecule is expected to be named after the slug less its trailing number, so
// relay-board-12 becomes relay-board. The request's wikiRef keeps the full slug.
const std::string kSlug = "relay-board-12";
const std::string kPage = W + "/api/v1/pages/relay-board-12";
// Ends in the model_3d_path of kPageAnswer. If the two differ, the download asks for a URL that
// has no route.
const std::string kBlob = W + "/blob/component/relay-board-12/models/relay.glb";
const std::string kImport = H + "/api/molecules/import";
// The command needs metadata.model_3d_path from this answer; the path also appears in the success
// message and in the anchor warning.
const std::string kPageAnswer =
    R"({"page":{"type":"component","title":"Relay board"},"metadata":{"model_3d_path":"models/relay.glb"}})";
// Starts with a space because it follows the full stop that closes the wiki's error text.
const std::string kPrivate =
    " (Private molecules aren't supported by import yet — make it public, or share its GLB.)";
// Expected both when the file list cannot be fetched and when it holds neither kind of file, such
// as a lone README.md. Neither stops the import.
const std::string kNoAttach =
    "the wiki page has neither a _footprint.json nor a board file — the molecule will have NO wire "
    "attach points in Halvane. Publish the footprint or the board (molecule-publish skill), then "
    "re-import.";
// Begins with the GLB path as the wiki gave it. The forged path case keeps only the text from "
// has no" onwards and puts its own escaped path in front, so that phrase must stay in the message.
const std::string kNoAnchor =
    "models/relay.glb has no molecule_anchor node — it looks like a plain (unanchored) "
    "conversion, likely the wiki's publish-time auto-convert shadowing the OCCT molecule GLB. The "
    "board will import off-origin. Re-publish the anchored GLB as <slug>.glb (see the "
    "molecule-publish skill), then re-import.";

// The size is in whole KB, rounded down: the 3000 bytes of the default GLB are 2.9 KB and print as
// 2. The link at the end uses the default Halvane URL, not H, and the name goes into it unencoded,
// so "Relay Board-7" keeps its space.
std::string imported(const std::string& name, int kb, const std::string& version) {
  return line(OK, "Imported 'relay-board-12' → lab/" + name +
                      " (server-side: reused wiki GLB models/relay.glb, " + std::to_string(kb) +
                      " KB, sources carried, footprint attached from the page's board; no "
                      "re-optimization). Version " +
                      version + ". " + api::kDefaultHalvaneUrl + "/lab/molecules/" + name);
}

// The import request's body for the molecule `name`.
std::string import_body(const std::string& name) {
  // The expected body is compared as text, so the keys stand in the order in which they are sent,
  // which is alphabetical. The name is pasted in without JSON escaping; pass only names that need
  // none.
  return R"({"includeSource":true,"name":")" + name +
         R"(","owner":"lab","wikiRef":"relay-board-12"})";
}

// The published molecule, with one route replaced or added.
std::vector<Route> published(std::vector<Route> changed = {}) {
  // These four answers let an import succeed without warnings: the file list has a footprint and
  // the GLB has its anchor. The GLB is padded to 3000 bytes to give the success message a size
  // above zero.
  std::vector<Route> routes = {
      {"GET", kPage, {200, kPageAnswer, {}}},
      {"GET", kPage + "/files", {200, R"({"files":[{"path":"relay_footprint.json"}]})", {}}},
      {"GET", kBlob, {200, glb(true, 3000), {}}},
      {"POST", kImport, {200, R"({"version":"4"})", {}}},
  };
  // An override is added after the default route for the same method and URL, which stays in the
  // list. The cases therefore depend on the later of two matching routes being the one that
  // answers.
  routes.insert(routes.end(), changed.begin(), changed.end());
  return routes;
}

// The default routes stay in place behind a failing one, so an import that wrongly went on would
// find answers and show up as extra requests. A missing page or GLB path ends it after one
// request, and a bad download after three, before the POST. Missing footprints and anchors only
// warn, with the anchor warning first, and both are printed even if the POST then fails.
TEST_F(ImportCommand, Cases) {
  // For cases that reach the POST and are about its answer or the warnings; these entries name
  // only method and URL, and the body is spelled out in the cases that are about it.
  const std::vector<Sent> all = {
      {"GET " + kPage}, {"GET " + kPage + "/files"}, {"GET " + kBlob}, {"POST " + kImport}};
  const std::vector<std::string> args = {"import", kSlug, "--owner", "lab"};
  // Text from outside is expected with its control characters escaped, so a newline in a warning
  // prints as a backslash and an n. A warning that is not a string is printed as JSON, the number
  // 3 as "3". When the download fails for a page without files, only the download error is
  // expected, because the attach point warning is not printed until the GLB has been fetched and
  // accepted.
  run_cases({
      {.name = "the wiki page, its files, the GLB, then the import",
       .args = args,
       .routes = published(),
       .out = imported("relay-board", 2, "4"),
       .requests = {{"GET " + kPage},
                    {"GET " + kPage + "/files"},
                    {"GET " + kBlob},
                    {.line = "POST " + kImport, .body = import_body("relay-board")}}},
      {.name = "the token goes to Halvane only",
       .args = args,
       .routes = published(),
       .env = {{"OSTREL_API_TOKEN", "tok-9"}},
       .out = imported("relay-board", 2, "4"),
       .requests = {{.line = "GET " + kPage, .headers = {{"X-Api-Key", std::nullopt}}},
                    {.line = "GET " + kPage + "/files", .headers = {{"X-Api-Key", std::nullopt}}},
                    {.line = "GET " + kBlob, .headers = {{"X-Api-Key", std::nullopt}}},
                    {.line = "POST " + kImport,
                     .body = import_body("relay-board"),
                     .headers = {{"X-Api-Key", "tok-9"}}}}},
      {.name = "the name option is used as it is",
       .args = {"import", kSlug, "--owner", "lab", "--name", "Relay Board-7"},
       .routes = published(),
       .out = imported("Relay Board-7", 2, "4"),
       .requests = {{"GET " + kPage},
                    {"GET " + kPage + "/files"},
                    {"GET " + kBlob},
                    {.line = "POST " + kImport, .body = import_body("Relay Board-7")}}},
      {.name = "a page that cannot be read",
       .args = args,
       .routes = published({{"GET", kPage, {404, R"({"error":"not found"})", {}}}}),
       .status = 1,
       .err = line(ERROR, "could not read molecule 'relay-board-12' from the wiki (" + W +
                              "): GET " + kPage + R"(: 404: {"error":"not found"}.)" + kPrivate),
       .requests = {{"GET " + kPage}}},
      {.name = "a page without a GLB",
       .args = args,
       .routes = published({{"GET", kPage, {200, R"({"metadata":{"model_3d_path":""}})", {}}}}),
       .status = 1,
       .err = line(ERROR,
                   "molecule 'relay-board-12' has no published GLB on the wiki (no "
                   "model_3d_path). Publish it as a component with a STEP (ostrelpkg publish "
                   "auto-converts STEP→GLB), then retry."),
       .requests = {{"GET " + kPage}}},
      {.name = "a GLB that cannot be downloaded, from a page without files",
       .args = args,
       .routes = published({{"GET", kPage + "/files", {200, R"({"files":[]})", {}}},
                            {"GET", kBlob, {500, "disk on fire", {}}}}),
       .status = 1,
       .err = line(ERROR, "failed to download GLB from " + kBlob + ": GET " + kBlob +
                              ": 500: disk on fire"),
       .requests = {{"GET " + kPage}, {"GET " + kPage + "/files"}, {"GET " + kBlob}}},
      {.name = "a GLB that cannot be downloaded",
       .args = args,
       .routes = published({{"GET", kBlob, {500, "disk on fire", {}}}}),
       .status = 1,
       .err = line(ERROR, "failed to download GLB from " + kBlob + ": GET " + kBlob +
                              ": 500: disk on fire"),
       .requests = {{"GET " + kPage}, {"GET " + kPage + "/files"}, {"GET " + kBlob}}},
      {.name = "an empty GLB",
       .args = args,
       .routes = published({{"GET", kBlob, {200, "", {}}}}),
       .status = 1,
       .err = line(ERROR, "GLB at " + kBlob + " was empty"),
       .requests = {{"GET " + kPage}, {"GET " + kPage + "/files"}, {"GET " + kBlob}}},
      {.name = "warnings come before a failing import",
       .args = args,
       .routes = published({{"GET", kPage + "/files", {404, "", {}}},
                            {"GET", kBlob, {200, glb(false), {}}},
                            {"POST", kImport, {409, R"({"error":"exists"})", {}}}}),
       .status = 1,
       .err = line(WARN, kNoAnchor) + line(WARN, kNoAttach) +
              line(ERROR, "POST " + kImport + R"(: 409: {"error":"exists"})"),
       .requests = all},
      {.name = "warnings come before a failing import, the page listing other files",
       .args = args,
       .routes =
           published({{"GET", kPage + "/files", {200, R"({"files":[{"path":"README.md"}]})", {}}},
                      {"GET", kBlob, {200, glb(false), {}}},
                      {"POST", kImport, {409, R"({"error":"exists"})", {}}}}),
       .status = 1,
       .err = line(WARN, kNoAnchor) + line(WARN, kNoAttach) +
              line(ERROR, "POST " + kImport + R"(: 409: {"error":"exists"})"),
       .requests = all},
      {.name = "the service's warnings, escaped",
       .args = args,
       .routes = published(
           {{"POST", kImport, {200, R"({"version":"5","warnings":["check\nthis",3]})", {}}}}),
       .out = imported("relay-board", 2, "5"),
       .err = line(WARN, "check\\nthis") + line(WARN, "3"),
       .requests = all},
      // Outside text that starts with U+001E is no layout of the program's own: a warning of
      // the service or a GLB path of the wiki cannot add lines of its own (an ERROR line).
      {.name = "the service's warning cannot forge a line",
       .args = args,
       .routes =
           published({{"POST",
                       kImport,
                       {200, R"({"version":"5","warnings":["\u001e\nERROR: forged\r\n"]})", {}}}}),
       .out = imported("relay-board", 2, "5"),
       .err = line(WARN, "\\x1e\\nERROR: forged\\r\\n"),
       .requests = all},
      {.name = "the wiki's GLB path cannot forge a line",
       .args = args,
       .routes = published(
           {{"GET", kPage, {200, R"({"metadata":{"model_3d_path":"\u001e\nERROR: x.glb"}})", {}}},
            {"GET", W + "/blob/component/relay-board-12/\x1e\nERROR: x.glb", {200, glb(false), {}}},
            {"POST", kImport, {409, "exists", {}}}}),
       .status = 1,
       .err = line(WARN, "\\x1e\\nERROR: x.glb" + kNoAnchor.substr(kNoAnchor.find(" has no"))) +
              line(ERROR, "POST " + kImport + ": 409: exists"),
       .requests = {{"GET " + kPage},
                    {"GET " + kPage + "/files"},
                    {"GET " + W + "/blob/component/relay-board-12/\x1e\nERROR: x.glb"},
                    {"POST " + kImport}}},
      {.name = "a dot slug is refused before any request",
       .args = {"import", "..", "--owner", "lab"},
       .routes = published(),
       .status = 1,
       .err = line(ERROR, R"(invalid slug '..': "." and ".." cannot be used as a name)")},
      {.name = "a single dot slug is refused before any request",
       .args = {"import", ".", "--owner", "lab"},
       .routes = published(),
       .status = 1,
       .err = line(ERROR, R"(invalid slug '.': "." and ".." cannot be used as a name)")},
  });
}

// A page that names no GLB ends the import after the page; the other requests are not made.
TEST_F(ImportCommand, PageWithoutAGlbPathFails) {
  // Only a non-empty string at metadata.model_3d_path of a top-level object counts as a path. The
  // answers miss that by one step each: the key absent, empty, of another type, one level too
  // high, or the whole valid page wrapped in an array. All are valid JSON sent with status 200, so
  // the expected error is about the missing GLB and not about parsing.
  const char* const answers[] = {
      R"({"page":{"type":"component"}})",
      R"({"metadata":{}})",
      R"({"metadata":{"model_3d_path":""}})",
      R"({"metadata":{"model_3d_path":7}})",
      R"({"metadata":{"model_3d_path":null}})",
      R"({"metadata":"models/relay.glb"})",
      R"({"model_3d_path":"models/relay.glb"})",
      R"([{"page":{"type":"component","title":"Relay board"},"metadata":{"model_3d_path":"models/relay.glb"}}])",
      R"("models/relay.glb")",
  };
  std::vector<Case> cases;
  for (const char* answer : answers) {
    // The answer doubles as the case name, so a failure shows which shape was let through.
    // Expecting the page request alone proves that the other published routes were left unused.
    cases.push_back(
        {.name = answer,
         .args = {"import", kSlug, "--owner", "lab"},
         .routes = published({{"GET", kPage, {200, answer, {}}}}),
         .status = 1,
         .err = line(ERROR,
                     "molecule 'relay-board-12' has no published GLB on the wiki (no "
                     "model_3d_path). Publish it as a component with a STEP (ostrelpkg publish "
                     "auto-converts STEP→GLB), then retry."),
         .requests = {{"GET " + kPage}}});
  }
  run_cases(cases);
}

// A large download draws the progress line on a terminal, and erases it when it ends.
TEST_F(ImportCommand, ShowsTheProgressOfALargeGlbOnATerminal) {
  // 5 MiB is 5,242,880 bytes, which the progress line shows as 5.0 MiB and the success message as
  // 5120 KB.
  const std::size_t size = std::size_t{5} * 1024 * 1024;
  // Both passes expect the same status and standard output; only standard error may depend on the
  // terminal.
  for (const bool terminal : {true, false}) {
    FakeTransport transport;
    // Routes are registered in list order, so the large GLB comes after the default 3000 byte one
    // for the same URL and has to take its place.
    for (const Route& route : published({{"GET", kBlob, {200, glb(true, size), {}}}})) {
      transport.reply(route.method, route.url, route.reply);
    }
    // Calls run_command directly because the terminal flag is an argument here.
    const Outcome r =
        run_command({"import", kSlug, "--owner", "lab"}, environment(), transport, terminal);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, imported("relay-board", 5120, "4"));
    // The carriage return goes back to the start of the line and ESC [K clears to its end. The
    // sequence comes once before the text and once after it, so the line is blank again when the
    // command ends. Without a terminal, nothing may be written.
    EXPECT_EQ(r.err, terminal ? "\r\x1b[K5.0 MiB / 5.0 MiB\r\x1b[K" : "");
  }
}

}  // namespace
}  // namespace ostrel::test
