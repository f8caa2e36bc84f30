#pragma once

#include "json/document.hpp"
#include "json/value.hpp"

// A document's value rebuilt as a Value: members in a map (the last of a repeated key kept),
// numbers as the document reads them. The Value writer then writes it by its own simple rules
// (every double through std::to_chars), against which the document writer's shortcuts are
// compared. Shared by the unit tests and the JSON fuzz target.
namespace ostrel::json::testing_support {

inline Value value_of(Node node) {
  switch (node.kind()) {
    case Kind::null:
      return Value(nullptr);
    case Kind::boolean:
      return Value(*node.as_bool());
    case Kind::unsigned_integer:
      return Value(*node.as_uint64());
    case Kind::signed_integer:
      return Value(*node.as_int64());
    case Kind::floating:
      return Value(*node.as_double());
    case Kind::string:
      return Value(*node.as_string());
    case Kind::array: {
      Array items;
      const ArrayView view = *node.as_array();
      for (const Node item : view) items.push_back(value_of(item));
      return Value(std::move(items));
    }
    case Kind::object: {
      Object members;
      const ObjectView view = *node.as_object();
      for (const Member& member : view) {
        members.insert_or_assign(std::string(member.key), value_of(member.value));
      }
      return Value(std::move(members));
    }
  }
  return Value();
}

}  // namespace ostrel::json::testing_support
