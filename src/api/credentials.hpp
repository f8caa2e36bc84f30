#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "util/environment.hpp"

namespace ostrel::api {

/// The per-user configuration directory: XDG_CONFIG_HOME when set to an absolute path, else the
/// home directory (HOME, else the password database entry of the real user) followed by
/// ".config"; nothing when there is no home directory.
std::optional<std::filesystem::path> user_config_dir(const Environment& environment);

/// The API token from the first source that yields a non-empty one: the configuration file
/// "ostrel-cli/config.json" (member "api_token"), then OSTREL_API_TOKEN, then the key file
/// "/var/run/ostrel/api-key" (trimmed). Every failure inside a source silently passes the turn
/// to the next one. Prints nothing; the token is never shown anywhere.
std::optional<std::string> load_api_token(const Environment& environment);

/// The same rule over explicit sources, so that it can be exercised without the real home or
/// key file.
std::optional<std::string> load_api_token_from(
    const std::optional<std::filesystem::path>& config_dir, const char* environment_token,
    const std::filesystem::path& key_file);

}  // namespace ostrel::api
