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

const Value* Value::find(std::string_view key) const noexcept {
  const Object* object = as_object();
  if (object == nullptr) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

bool operator==(const Value& a, const Value& b) noexcept { return a.data_ == b.data_; }

const std::string* get_string(const Value& object, std::string_view key) noexcept {
  const Value* member = object.find(key);
  return member ? member->as_string() : nullptr;
}

const Array* get_array(const Value& object, std::string_view key) noexcept {
  const Value* member = object.find(key);
  return member ? member->as_array() : nullptr;
}

const Object* get_object(const Value& object, std::string_view key) noexcept {
  const Value* member = object.find(key);
  return member ? member->as_object() : nullptr;
}

std::optional<bool> get_bool(const Value& object, std::string_view key) noexcept {
  const Value* member = object.find(key);
  return member ? member->as_bool() : std::nullopt;
}

std::optional<std::uint64_t> get_uint64(const Value& object, std::string_view key) noexcept {
  const Value* member = object.find(key);
  return member ? member->as_uint64() : std::nullopt;
}

std::optional<std::int64_t> get_int64(const Value& object, std::string_view key) noexcept {
  const Value* member = object.find(key);
  return member ? member->as_int64() : std::nullopt;
}

}  // namespace ostrel::json
