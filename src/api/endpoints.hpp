#pragma once

#include <string>

#include "api/default_urls.hpp"
#include "util/environment.hpp"

namespace ostrel::api {

// Each base URL comes from its environment variable when that is set and valid UTF-8 (used
// exactly as set: empty values, trailing slashes and paths included), else the built-in default.

std::string halvane_base_url(const Environment& environment);
std::string tamsel_base_url(const Environment& environment);
std::string wiki_base_url(const Environment& environment);

}  // namespace ostrel::api
