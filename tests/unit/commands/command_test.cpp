/*
 * Turns each Case into files, routes, arguments and variables, runs it, and compares status,
 * streams and requests. The checks are EXPECTs, so one mismatch hides neither the others nor the
 * later cases.
 */
#include "command_test.hpp"

#include "test_text.hpp"

namespace ostrel::test {

namespace fs = std::filesystem;

void CommandTest::make_folders() const {
  fs::create_directories(home());
  fs::create_directories(root_ / "tmp");
}

std::string CommandTest::fill(const std::string& text) const {
  // "{tmp}" is the root folder itself, not the "tmp" folder below it that TMPDIR names.
  return replace_all(replace_all(text, "{tmp}", root_.string()), "{home}", home().string());
}

void CommandTest::run_cases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, so the folders have to be made again before the files.
    fs::remove_all(root_);
    make_folders();
    for (const auto& [path, bytes] : c.files) write_file(fill(path), bytes);
    FakeTransport transport;
    for (const Route& route : c.routes) transport.reply(route.method, route.url, route.reply);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(fill(arg));
    auto variables = environment();
    for (const auto& [name, value] : c.env) variables[name] = fill(value);
    const Outcome r = run_command(args, variables, transport);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, fill(c.out));
    EXPECT_EQ(r.err, fill(c.err));
    std::vector<std::string> lines;
    for (const Sent& sent : c.requests) lines.push_back(sent.line);
    EXPECT_EQ(transport.request_lines(), lines);
    const std::vector<SentRequest>& requests = transport.requests();
    // Bounded by both lists, because the run goes on after a differing request count.
    for (std::size_t i = 0; i < c.requests.size() && i < requests.size(); ++i) {
      const Sent& expected = c.requests[i];
      if (expected.body) {
        EXPECT_EQ(requests[i].body, fill(*expected.body)) << expected.line;
      }
      for (const auto& [name, value] : expected.headers) {
        EXPECT_EQ(requests[i].header(name), value) << expected.line << ": " << name;
      }
    }
  }
}

}  // namespace ostrel::test
