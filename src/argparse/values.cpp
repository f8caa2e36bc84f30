/*
 * Gives typed access to the values of one parsed command and checks each access against the
 * command's declarations. The readers go through one lookup, which also records that the argument
 * was asked for. An absent argument is a normal result, while a wrong type or unknown id is an
 * error. The final check relies on those records, so it belongs after the reads.
 */
#include "argparse/values.hpp"

namespace ostrel::argparse {
namespace {

std::string type_name(ValueType t) {
  switch (t) {
    case ValueType::Text:
      return "text";
    case ValueType::Path:
      return "path";
    case ValueType::Choice:
      return "choice";
    case ValueType::Flag:
      return "flag";
  }
  return "unknown";
}

std::unexpected<std::string> mismatch(std::string_view id, const std::string& reason) {
  return fail("Mismatch between definition and access of `" + std::string(id) + "`. " + reason);
}

}  // namespace

// With `text_like` set, `type` serves only the error message, and a choice may be read as text.
Result<const std::vector<std::string>*> Values::lookup(std::string_view id, bool text_like,
                                                       ValueType type) {
  for (std::size_t i = 0; i < command_.args.size(); ++i) {
    const Arg& a = command_.args[i];
    if (a.id != id) continue;
    // Marked before the type check, so an argument read with the wrong type still counts as read.
    read_[i] = true;
    const bool agrees =
        text_like ? (a.type == ValueType::Text || a.type == ValueType::Choice) : a.type == type;
    if (!agrees) {
      return mismatch(id,
                      "Declared as " + type_name(a.type) + ", read as " + type_name(type) + ".");
    }
    const auto it = matches_.values.find(id);
    return it == matches_.values.end() ? nullptr : &it->second;
  }
  return mismatch(id, "Unknown argument id.");
}

Result<std::optional<std::string>> Values::text(std::string_view id) {
  auto found = lookup(id, true, ValueType::Text);
  if (!found) return fail(found.error());
  // A null pointer and an empty list both mean absent; of several values the last one wins.
  if (*found == nullptr || (*found)->empty()) return std::nullopt;
  return (*found)->back();
}

Result<std::optional<std::filesystem::path>> Values::path(std::string_view id) {
  auto found = lookup(id, false, ValueType::Path);
  if (!found) return fail(found.error());
  if (*found == nullptr || (*found)->empty()) return std::nullopt;
  return std::filesystem::path((*found)->back());
}

Result<std::vector<std::filesystem::path>> Values::paths(std::string_view id) {
  auto found = lookup(id, false, ValueType::Path);
  if (!found) return fail(found.error());
  std::vector<std::filesystem::path> out;
  if (*found != nullptr) {
    for (const std::string& v : **found) out.emplace_back(v);
  }
  return out;
}

Result<bool> Values::flag(std::string_view id) {
  auto found = lookup(id, false, ValueType::Flag);
  if (!found) return fail(found.error());
  // Presence alone decides: the list holds an entry even though that entry is an empty string.
  return *found != nullptr && !(*found)->empty();
}

Status Values::all_read() const {
  for (std::size_t i = 0; i < command_.args.size(); ++i) {
    if (!read_[i]) return mismatch(command_.args[i].id, "Declared but never read.");
  }
  return {};
}

}  // namespace ostrel::argparse
