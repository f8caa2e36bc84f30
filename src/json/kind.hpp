#pragma once

namespace ostrel::json {

/// The kind of a JSON value. Integers keep their exact 64-bit value: a non-negative one is
/// held unsigned, a negative one signed; any other number is a double.
enum class Kind {
  null,
  boolean,
  unsigned_integer,
  signed_integer,
  floating,
  string,
  array,
  object
};

}  // namespace ostrel::json
