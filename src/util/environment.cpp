#include "util/environment.hpp"

#include <unistd.h>

#include <cstring>

namespace ostrel {

Environment Environment::of_process() {
  std::map<std::string, std::string, std::less<>> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const char* equals = std::strchr(*entry, '=');
    if (equals == nullptr) continue;
    // The first of two entries with the same name is the one getenv would find.
    variables.emplace(std::string(const_cast<const char*>(*entry), equals),
                      std::string(equals + 1));
  }
  return Environment(std::move(variables));
}

const std::string* Environment::find(std::string_view name) const {
  const auto found = variables_.find(name);
  return found == variables_.end() ? nullptr : &found->second;
}

}  // namespace ostrel
