#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/kind.hpp"

namespace ostrel::json {

class Value;

/// An integer type other than bool, which a Value holds as a number.
template <class I>
concept IntegerNotBool = std::integral<I> && !std::same_as<I, bool>;

/// Elements of a JSON array, in document order.
using Array = std::vector<Value>;

/// Members of a JSON object, kept sorted by key in byte order; one value per key.
using Object = std::map<std::string, Value, std::less<>>;

/// One JSON value built by the program, such as a request body; values read from a text are
/// Documents. Integers keep their exact 64-bit value: a non-negative integer is held unsigned, a
/// negative one signed, anything else numeric as a double.
class Value {
 public:
  using Kind = json::Kind;

  Value() noexcept = default;
  Value(std::nullptr_t) noexcept {}
  Value(bool b) noexcept : data_(b) {}
  template <IntegerNotBool I>
  Value(I i) noexcept : data_(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(i)) {
    if constexpr (std::is_signed_v<I>) {
      if (i < 0) data_.template emplace<std::int64_t>(i);
    }
  }
  Value(double d) noexcept : data_(d) {}
  Value(const char* s) : data_(std::string(s)) {}
  Value(std::string_view s) : data_(std::string(s)) {}
  Value(std::string s) noexcept : data_(std::move(s)) {}
  Value(Array a) noexcept : data_(std::move(a)) {}
  Value(Object o) noexcept : data_(std::move(o)) {}
  /// Other pointers would silently become booleans.
  template <class T>
  Value(T*) = delete;

  Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }

  bool is_null() const noexcept { return kind() == Kind::null; }
  bool is_bool() const noexcept { return kind() == Kind::boolean; }
  bool is_integer() const noexcept {
    return kind() == Kind::unsigned_integer || kind() == Kind::signed_integer;
  }
  bool is_double() const noexcept { return kind() == Kind::floating; }
  bool is_number() const noexcept { return is_integer() || is_double(); }
  bool is_string() const noexcept { return kind() == Kind::string; }
  bool is_array() const noexcept { return kind() == Kind::array; }
  bool is_object() const noexcept { return kind() == Kind::object; }

  std::optional<bool> as_bool() const noexcept;
  /// The integer if it is one and fits the asked type.
  std::optional<std::uint64_t> as_uint64() const noexcept;
  std::optional<std::int64_t> as_int64() const noexcept;
  /// Any number, integers converted (possibly rounded).
  std::optional<double> as_double() const noexcept;

  /// Null when the value is of another kind.
  const std::string* as_string() const noexcept { return std::get_if<std::string>(&data_); }
  std::string* as_string() noexcept { return std::get_if<std::string>(&data_); }
  const Array* as_array() const noexcept { return std::get_if<Array>(&data_); }
  Array* as_array() noexcept { return std::get_if<Array>(&data_); }
  const Object* as_object() const noexcept { return std::get_if<Object>(&data_); }
  Object* as_object() noexcept { return std::get_if<Object>(&data_); }

 private:
  // Alternative order matches Kind.
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
};

}  // namespace ostrel::json
