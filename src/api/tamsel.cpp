/*
 * Joins a freshly resolved base URL to a fixed path and returns the JSON unexamined.
 */
#include "api/tamsel.hpp"

#include "api/endpoints.hpp"
#include "api/request.hpp"

namespace ostrel::api::tamsel {

Result<json::Document> list_molecules(const Session& session) {
  return api_get_json(session, tamsel_base_url(session.environment) + "/molecules");
}

}  // namespace ostrel::api::tamsel
