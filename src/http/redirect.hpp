#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel::http {

/// The method of the request that follows a redirect answer, when it is followed at all:
/// 301/302/303 repeat GET and HEAD and turn every other method into a GET without a body;
/// 307/308 repeat only GET, HEAD, OPTIONS and TRACE. Other statuses are not redirects.
std::optional<std::string> redirected_method(std::string_view method, long status);

}  // namespace ostrel::http
