#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "argparse/grammar.hpp"
#include "argparse/parser.hpp"
#include "util/result.hpp"

namespace ostrel::argparse {

/// Reads parsed values by id with the type the grammar declares for that id. Reading an id with
/// another type, or an id the command does not declare, is a defect of the program and fails
/// with "Mismatch between definition and access of `{id}`. {reason}".
class Values {
 public:
  Values(const Command& command, const Matches& matches) : command_(command), matches_(matches) {}

  Result<std::optional<std::string>> text(std::string_view id) const;  // text or choice
  Result<std::optional<std::filesystem::path>> path(std::string_view id) const;
  Result<std::vector<std::filesystem::path>> paths(std::string_view id) const;
  Result<bool> flag(std::string_view id) const;

 private:
  Result<const std::vector<std::string>*> lookup(std::string_view id, bool text_like,
                                                 ValueType type) const;

  const Command& command_;
  const Matches& matches_;
};

}  // namespace ostrel::argparse
