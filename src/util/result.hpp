#pragma once

#include <expected>
#include <string>

namespace ostrel {

/// A value or a failure message that is ready to show to the user.
template <class T>
using Result = std::expected<T, std::string>;

/// Success without a value, or a failure message.
using Status = std::expected<void, std::string>;

/// Builds the failure side of a Result or Status.
inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace ostrel
