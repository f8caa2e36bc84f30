#pragma once

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace ostrel::api {

/// The value as one path segment: percent-encoded with the component percent-encode set, so that
/// "/", "?", "#", "%" and the like cannot start another segment, a query or a fragment (a space
/// becomes %20; bytes outside ASCII are encoded one by one). "." and ".." are refused, as they
/// would address another path; `what` names the value in the message, e.g. "owner".
Result<std::string> path_segment(std::string_view what, std::string_view value);

}  // namespace ostrel::api
