#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/session.hpp"
#include "http/client.hpp"

// Runs the program's command lines in-process, through the real parser and dispatch, with a
// fake transport that answers from a table and records every request, and a capturing console.
namespace ostrel::test {

/// Base URLs the runs use (what OSTREL_HALVANE_URL, OSTREL_TAMSEL_URL and OSTREL_WIKI_URL are set
/// to); nothing listens there, the fake transport answers in its place.
inline constexpr std::string_view kHalvane = "http://127.0.0.1:9/halvane";
inline constexpr std::string_view kTamsel = "http://127.0.0.1:9/tamsel";
inline constexpr std::string_view kWiki = "http://127.0.0.1:9/wiki";

/// A request as the transport was handed it, its body read whole (files from disk included).
struct SentRequest {
  std::string method;
  std::string url;
  std::vector<http::Header> headers;
  std::string body;

  /// The value of the first header of that name (case-insensitive), or nothing.
  std::optional<std::string> header(std::string_view name) const;
  /// "METHOD URL".
  std::string line() const { return method + " " + url; }
};

/// What the fake transport answers: a status and a body, or a transport failure.
struct Reply {
  long status = 200;
  std::string body;
  std::optional<http::TransportFailure> failure;
};

/// Answers each request from a table keyed by "METHOD URL"; a request not in the table is
/// answered 404 with the body "no route". A kept body is held whole, a streamed one handed to the
/// sink in pieces, a skipped one dropped, as the real transport does with a final answer; a
/// received body is reported to the progress callbacks.
class FakeTransport {
 public:
  void reply(const std::string& method, std::string_view url, Reply reply);
  api::Transport transport();
  const std::vector<SentRequest>& requests() const { return requests_; }
  /// The requests as "METHOD URL" lines, in order.
  std::vector<std::string> request_lines() const;

 private:
  std::expected<http::Answer, http::TransportFailure> answer(http::Request request,
                                                             const http::Policy& policy);

  std::map<std::string, Reply, std::less<>> replies_;
  std::vector<SentRequest> requests_;
};

/// The outcome of one run: its exit status and the bytes of both streams.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

/// The environment of a run: HOME and TMPDIR as given, the three base URLs above, nothing else
/// unless added.
std::map<std::string, std::string, std::less<>> base_environment(const std::string& home,
                                                                 const std::string& tmp);

/// Runs "ostrel-molecule ARGS…" in-process with `variables` as its whole environment, requests
/// answered by `transport`, on a capturing console that acts as a terminal when `terminal`.
Outcome run_command(const std::vector<std::string>& args,
                    const std::map<std::string, std::string, std::less<>>& variables,
                    FakeTransport& transport, bool terminal = false);

}  // namespace ostrel::test
