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
/// with "Mismatch between definition and access of `{id}`. {reason}"; so is an id the command
/// declares but the program never reads (`all_read`).
class Values {
 public:
  Values(const Command& command, const Matches& matches)
      : command_(command), matches_(matches), read_(command.args.size(), false) {}

  Result<std::optional<std::string>> text(std::string_view id);  // text or choice
  Result<std::optional<std::filesystem::path>> path(std::string_view id);
  Result<std::vector<std::filesystem::path>> paths(std::string_view id);
  Result<bool> flag(std::string_view id);

  /// Fails for the first argument of the command that no read above has asked for.
  Status all_read() const;

 private:
  Result<const std::vector<std::string>*> lookup(std::string_view id, bool text_like,
                                                 ValueType type);

  const Command& command_;
  const Matches& matches_;
  std::vector<bool> read_;  // by the position of the argument in the command
};

}  // namespace ostrel::argparse
