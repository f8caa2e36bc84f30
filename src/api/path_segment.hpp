#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace ostrel::api {

/// Percent-encodes a value with the component percent-encode set, so that it stays one path
/// segment: "/", "?", "#", "%" and the like cannot start another segment, a query or a fragment.
/// A space becomes %20; bytes outside ASCII are encoded one by one.
std::string encode_path_segment(std::string_view value);

/// The value as one path segment, refusing "." and ".." (they would address another path).
/// `what` names the value in the message, e.g. "owner".
Result<std::string> path_segment(std::string_view what, std::string_view value);

}  // namespace ostrel::api
