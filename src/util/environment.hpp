#pragma once

#include <map>
#include <string>
#include <string_view>

namespace ostrel {

/// The process environment as values, read once at the program's edge and handed down, so that
/// no module deep inside reads the environment itself and each can be given any environment in
/// a test. Values are raw bytes (not necessarily UTF-8).
class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string, std::less<>> variables)
      : variables_(std::move(variables)) {}

  /// Every variable of the running process.
  static Environment of_process();

  /// The variable's value, or null when it is not set (an empty value is set).
  const std::string* find(std::string_view name) const;

 private:
  std::map<std::string, std::string, std::less<>> variables_;
};

}  // namespace ostrel
