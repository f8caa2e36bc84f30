#pragma once

#include <optional>
#include <string>

// libcurl is loaded with dlopen on the first call into it, so commands that make no request
// never pay for loading and relocating it and the libraries it pulls in. curl_library.cpp
// defines the few libcurl entry points the client calls; each resolves its real counterpart
// from the shared library on first use.
namespace ostrel::api::http {

inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

/// Loads libcurl if it is not loaded yet. Empty on success, else why it could not be loaded.
std::optional<std::string> load_curl_library();

}  // namespace ostrel::api::http
