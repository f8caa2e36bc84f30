/*
 * Looks up service base URLs through one shared helper on every call, with nothing cached here, so
 * each result reflects the environment passed in.
 */
#include "api/endpoints.hpp"

#include "util/utf8.hpp"

namespace ostrel::api {
namespace {

std::string from_environment(const Environment& environment, std::string_view variable,
                             const char* fallback) {
  const std::string* value = environment.find(variable);
  // Null means unset and is tested before the dereference; invalid UTF-8 falls through to the
  // default without an error.
  if (value != nullptr && utf8::is_valid(*value)) return *value;
  return fallback;
}

}  // namespace

std::string halvane_base_url(const Environment& environment) {
  return from_environment(environment, "OSTREL_HALVANE_URL", kDefaultHalvaneUrl);
}

std::string tamsel_base_url(const Environment& environment) {
  return from_environment(environment, "OSTREL_TAMSEL_URL", kDefaultTamselUrl);
}

std::string wiki_base_url(const Environment& environment) {
  return from_environment(environment, "OSTREL_WIKI_URL", kDefaultWikiUrl);
}

}  // namespace ostrel::api
