#pragma once

#include <string_view>

namespace ostrel::http {

/// The Mozilla root certificates as one PEM bundle, embedded at build time.
std::string_view mozilla_root_bundle();

}  // namespace ostrel::http
