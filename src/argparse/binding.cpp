/*
 * Converts the values parsed for one argument into the bound struct member, with one conversion
 * for each supported member type, and words the errors for values that are missing or refused.
 * Where a member holds a single value, the last one given wins.
 */
#include "argparse/binding.hpp"

namespace ostrel::argparse {

bool RowKind<bool>::fill(RowValues values, bool& out) {
  // Only the presence of a value counts, so even the text "false" would set the flag.
  out = !values.empty();
  return true;
}

bool RowKind<std::string>::fill(RowValues values, std::string& out) {
  if (values.empty()) return false;
  out = values.back();
  return true;
}

bool RowKind<std::optional<std::string>>::fill(RowValues values, std::optional<std::string>& out) {
  if (values.empty()) {
    out = std::nullopt;
  } else {
    out = values.back();
  }
  return true;
}

bool RowKind<std::filesystem::path>::fill(RowValues values, std::filesystem::path& out) {
  // Returning early leaves `out` untouched; the row then reports missing_argument.
  if (values.empty()) return false;
  out = values.back();
  return true;
}

bool RowKind<std::optional<std::filesystem::path>>::fill(
    RowValues values, std::optional<std::filesystem::path>& out) {
  if (values.empty()) {
    out = std::nullopt;
  } else {
    out = std::filesystem::path(values.back());
  }
  return true;
}

bool RowKind<std::vector<std::filesystem::path>>::fill(RowValues values,
                                                       std::vector<std::filesystem::path>& out) {
  // Replaces the old contents, so no values leaves an empty list.
  out.assign(values.begin(), values.end());
  return true;
}

std::string missing_argument(const Arg& arg) {
  return "the following required argument was not provided: " + arg.id;
}

std::string invalid_value(const Arg& arg, std::string_view word) {
  return "invalid value '" + std::string(word) + "' for '" + arg.id + "'";
}

}  // namespace ostrel::argparse
