#include "api/credentials.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "json/reader.hpp"
#include "util/file.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ostrel::api {
namespace {

constexpr const char* kKeyFile = "/var/run/ostrel/api-key";
// A configuration or key file larger than this is not one; it is passed over unread.
constexpr std::size_t kMaxTokenFileSize = std::size_t{1} << 20;

// The home directory under which the configuration directory is looked for: HOME when set and
// not empty, else the password database's entry. Not the rule of install's home directory
// (commands/install.cpp), which takes HOME even when empty, then USERPROFILE, then "." and
// never asks the password database: the token is looked for where the XDG convention puts
// it, while the skill goes where the agent looks, and both rules are fixed as they are.
std::optional<std::filesystem::path> home_dir(const Environment& environment) {
  const std::string* home = environment.find("HOME");
  if (home != nullptr && !home->empty()) return std::filesystem::path(*home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry = {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr) {
    return std::nullopt;
  }
  if (found->pw_dir == nullptr || *found->pw_dir == '\0') return std::nullopt;
  return std::filesystem::path(found->pw_dir);
}

std::optional<std::string> token_from_config(
    const std::optional<std::filesystem::path>& config_dir) {
  if (!config_dir) return std::nullopt;
  const auto text =
      read_regular_file(*config_dir / "ostrel-cli" / "config.json", kMaxTokenFileSize);
  if (!text || !utf8::is_valid(*text)) return std::nullopt;
  const auto document = json::parse(*text);
  if (!document) return std::nullopt;
  const auto token = json::get_string(*document, "api_token");
  if (!token || token->empty()) return std::nullopt;
  return std::string(*token);
}

std::optional<std::string> token_from_environment(const char* value) {
  if (value == nullptr || *value == '\0' || !utf8::is_valid(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> token_from_key_file(const std::filesystem::path& key_file) {
  const auto text = read_regular_file(key_file, kMaxTokenFileSize);
  if (!text || !utf8::is_valid(*text)) return std::nullopt;
  const std::string_view token = trim_whitespace(*text);
  if (token.empty()) return std::nullopt;
  return std::string(token);
}

}  // namespace

std::optional<std::filesystem::path> user_config_dir(const Environment& environment) {
  const std::string* xdg = environment.find("XDG_CONFIG_HOME");
  if (xdg != nullptr && xdg->starts_with('/')) return std::filesystem::path(*xdg);
  const auto home = home_dir(environment);
  if (!home) return std::nullopt;
  return *home / ".config";
}

std::optional<std::string> load_api_token_from(
    const std::optional<std::filesystem::path>& config_dir, const char* environment_token,
    const std::filesystem::path& key_file) {
  if (auto token = token_from_config(config_dir)) return token;
  if (auto token = token_from_environment(environment_token)) return token;
  return token_from_key_file(key_file);
}

std::optional<std::string> load_api_token(const Environment& environment) {
  const std::string* token = environment.find("OSTREL_API_TOKEN");
  return load_api_token_from(user_config_dir(environment), token ? token->c_str() : nullptr,
                             kKeyFile);
}

}  // namespace ostrel::api
