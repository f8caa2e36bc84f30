/*
 * Reads a boolean or number out of a Value by testing which variant alternative it holds, and
 * returns an empty optional when that alternative cannot give the asked type.
 */
#include "json/value.hpp"

#include <limits>

namespace ostrel::json {

std::optional<bool> Value::as_bool() const noexcept {
  if (const bool* b = std::get_if<bool>(&data_)) return *b;
  return std::nullopt;
}

std::optional<std::uint64_t> Value::as_uint64() const noexcept {
  // Negative integers are always held signed, so only the unsigned kind can fit.
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
  return std::nullopt;
}

std::optional<std::int64_t> Value::as_int64() const noexcept {
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return *i;
  // Non-negative integers are held unsigned even when built from a signed type, so 5 is found
  // here; 2^63, one past the int64 maximum, gives nothing.
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*u);
    }
  }
  return std::nullopt;
}

std::optional<double> Value::as_double() const noexcept {
  if (const auto* d = std::get_if<double>(&data_)) return *d;
  if (const auto* u = std::get_if<std::uint64_t>(&data_)) return static_cast<double>(*u);
  if (const auto* i = std::get_if<std::int64_t>(&data_)) return static_cast<double>(*i);
  return std::nullopt;
}

}  // namespace ostrel::json
