#pragma once

#include "api/session.hpp"
#include "json/document.hpp"
#include "util/result.hpp"

// Every request the program makes of Tamsel, the list service. Paths are appended to its base
// URL as it is resolved at the moment.
namespace ostrel::api::tamsel {

/// GET /molecules (authenticated): the answer as it came, which the caller checks is a list.
Result<json::Document> list_molecules(const Session& session);

}  // namespace ostrel::api::tamsel
