/*
 * Runs one command line in-process and keeps what it did. run_command builds the argument list,
 * the environment and a capturing console, and hands the program a callable bound to the
 * FakeTransport. Each request then arrives in answer, which reads the body, records the request
 * and only then looks up its reply, so the record also holds requests that had no route or failed.
 * Replies have to be registered before the run, since the table is read when a request is sent.
 */
#include "command_harness.hpp"

#include <algorithm>
#include <cctype>
#include <utility>

#include "console/console.hpp"
#include "driver.hpp"
#include "http/request_body.hpp"

namespace ostrel::test {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    // std::tolower is undefined for negative values, which a plain char above 0x7f can be, hence
    // the casts.
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The body as the real transport would send it, or the failure of a file that could not be read.
Result<std::string> read_body(const http::RequestBody& pieces) {
  http::BodyCursor cursor(pieces);
  std::string body;
  char buffer[4096];
  for (;;) {
    const Result<std::size_t> read = cursor.read(buffer, sizeof buffer);
    if (!read) return fail(read.error());
    if (*read == 0) return body;
    // Appends just the count that was read, so short reads and zero bytes in a file come through
    // intact.
    body.append(buffer, *read);
  }
}

}  // namespace

std::optional<std::string> SentRequest::header(std::string_view name) const {
  for (const http::Header& h : headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

void FakeTransport::reply(const std::string& method, std::string_view url, Reply reply) {
  // A second reply for the same method and URL replaces the first; answering does not use an entry
  // up.
  replies_[method + " " + std::string(url)] = std::move(reply);
}

api::Transport FakeTransport::transport() {
  // The callable holds a pointer to this object, which must outlive it and stay in place.
  return [this](http::Request request, const http::Policy& policy) {
    return answer(std::move(request), policy);
  };
}

std::vector<std::string> FakeTransport::request_lines() const {
  std::vector<std::string> lines;
  for (const SentRequest& request : requests_) lines.push_back(request.line());
  return lines;
}

std::expected<http::Answer, http::TransportFailure> FakeTransport::answer(
    http::Request request, const http::Policy& policy) {
  SentRequest sent{request.method, request.url, request.headers, {}};
  Result<std::string> body = read_body(request.body);
  if (!body) {
    // Recorded even though the body could not be read; its body stays empty.
    requests_.push_back(std::move(sent));
    http::TransportFailure failure;
    failure.body_source_failure = body.error();
    return std::unexpected(std::move(failure));
  }
  sent.body = std::move(*body);
  requests_.push_back(std::move(sent));

  const auto found = replies_.find(requests_.back().line());
  const Reply reply = found != replies_.end() ? found->second : Reply{404, "no route", {}};
  if (reply.failure) return std::unexpected(*reply.failure);

  http::Answer answer;
  answer.status = reply.status;
  const bool failed = reply.status >= policy.failure_status;
  // A status at or above the policy's limit is neither skipped nor streamed: its body is kept for
  // the error message, under its own limit.
  if (!failed && policy.body == http::BodyUse::Skip) return answer;
  if (policy.progress.update) policy.progress.update(reply.body.size(), reply.body.size());
  if (policy.progress.finished) policy.progress.finished();
  if (!failed && policy.body == http::BodyUse::Stream) {
    // 2500 bytes reach the sink as 1000, 1000 and 500; an empty body never calls it, and a refusal
    // ends the loop with the status still set.
    for (std::size_t at = 0; at < reply.body.size(); at += 1000) {
      if (Status taken = policy.sink(std::string_view(reply.body).substr(at, 1000)); !taken) {
        answer.body_failure =
            http::transport_failure(http::FailureKind::NetworkError, taken.error());
        break;
      }
    }
    return answer;
  }
  answer.body = ReservedBuffer(failed ? http::kErrorBodyLimit : policy.kept_body_limit);
  if (!reply.body.empty() && !answer.body.append(reply.body)) answer.body_too_large = true;
  return answer;
}

std::map<std::string, std::string, std::less<>> base_environment(const std::string& home,
                                                                 const std::string& tmp) {
  return {
      {"HOME", home},
      {"TMPDIR", tmp},
      {"OSTREL_HALVANE_URL", std::string(kHalvane)},
      {"OSTREL_TAMSEL_URL", std::string(kTamsel)},
      {"OSTREL_WIKI_URL", std::string(kWiki)},
  };
}

Outcome run_command(const std::vector<std::string>& args,
                    const std::map<std::string, std::string, std::less<>>& variables,
                    FakeTransport& transport, bool terminal) {
  std::vector<std::string> argv{"ostrel-molecule"};
  argv.insert(argv.end(), args.begin(), args.end());
  const Environment environment(variables);
  Console console = Console::capturing(terminal);
  const int status = run_command_line(argv, environment, transport.transport(), console);
  return {status, console.captured_output(), console.captured_error()};
}

}  // namespace ostrel::test
