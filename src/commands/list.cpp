#include "commands/list.hpp"

#include <string>

#include "api/tamsel.hpp"
#include "console/console.hpp"
#include "json/document.hpp"
#include "json/kind.hpp"
#include "json/writer.hpp"

namespace ostrel {
namespace {

// What a list answer that is not an array is, as the failure names it.
const char* not_a_list(json::Kind kind) {
  switch (kind) {
    case json::Kind::null:
      return "null";
    case json::Kind::boolean:
      return "a boolean";
    case json::Kind::unsigned_integer:
    case json::Kind::signed_integer:
    case json::Kind::floating:
      return "a number";
    case json::Kind::string:
      return "a string";
    case json::Kind::object:
      return "a JSON object";
    case json::Kind::array:
      break;
  }
  return "a list";
}

}  // namespace

Status cmd::List::run(const api::Session& session, Console& console) const {
  auto answer = api::tamsel::list_molecules(session);
  if (!answer) return fail(answer.error());
  const json::Node node(*answer);
  const auto molecules = node.as_array();
  // Anything but an array is a service that failed or changed, never an empty list: a script
  // must not take it for "nothing there" and make again what exists.
  if (!molecules) {
    return fail(std::string("the list service answered with ") + not_a_list(node.kind()) +
                ", not a list");
  }
  if (molecules->empty()) {
    console.ok("0 molecule(s)");
    return {};
  }
  console.ok(std::to_string(molecules->size()) + " molecule(s)");
  // The text goes out in large pieces as it is written, never whole. DEL and C1 characters in
  // the service's strings would reach the terminal raw: they are written as \u escapes.
  const auto written = json::write_pretty(
      *answer, [&console](std::string_view text) { console.plain(text); },
      json::Escapes::json_and_terminal_controls);
  if (!written) return written;
  console.plain("\n");
  return {};
}

}  // namespace ostrel
