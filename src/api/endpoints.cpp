#include "api/endpoints.hpp"

#include <cstdlib>

#include "util/utf8.hpp"

namespace ostrel::api {
namespace {

std::string from_environment(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value != nullptr && utf8::is_valid(value)) return value;
  return fallback;
}

}  // namespace

std::string halvane_base_url() {
  return from_environment("OSTREL_HALVANE_URL", kDefaultHalvaneUrl);
}

std::string tamsel_base_url() { return from_environment("OSTREL_TAMSEL_URL", kDefaultTamselUrl); }

std::string wiki_base_url() { return from_environment("OSTREL_WIKI_URL", kDefaultWikiUrl); }

}  // namespace ostrel::api
