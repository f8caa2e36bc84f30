#pragma once

#include <optional>
#include <string>

#include "api/multipart.hpp"
#include "api/session.hpp"
#include "json/value.hpp"
#include "util/result.hpp"

// Every request the program makes of Halvane, with the answer members it reads and their
// fallbacks. Paths are appended to the Halvane base URL as it is resolved at the moment.
namespace ostrel::api::halvane {

/// POST /api/molecules/create: the design files as one multipart form.
Result<json::Value> create_molecule(const Session& session, const std::vector<TextField>& fields,
                                    const std::vector<FilePart>& files);

/// DELETE /api/molecules/{owner}/{name}, each value one percent-encoded path segment ("." and
/// ".." are refused before anything is sent). The answer must be JSON.
Result<json::Value> delete_molecule(const Session& session, const std::string& owner,
                                    const std::string& name);

/// POST /api/molecules/queue-optimization for a KiCad GLB.
Result<json::Value> queue_optimization(const Session& session, const std::string& owner,
                                       const std::string& name, const std::string& version,
                                       const std::string& glb_filename);

/// POST /api/molecules/queue-fusion-optimization; absent file names go as null.
Result<json::Value> queue_fusion_optimization(const Session& session, const std::string& owner,
                                              const std::string& name, const std::string& version,
                                              const std::optional<std::string>& usdz,
                                              const std::optional<std::string>& f3d,
                                              const std::optional<std::string>& brd,
                                              const std::string& silk_top);

/// POST /api/molecules/import: registers the wiki page `slug` (by reference, with its sources)
/// as the molecule `name` of `owner`.
Result<json::Value> import_molecule(const Session& session, const std::string& owner,
                                    const std::string& name, const std::string& slug);

/// The version an import created: "version" when it is a string, else "?".
std::string imported_version(const json::Value& answer);

/// The molecule's page, always on the built-in Halvane address.
std::string molecule_page_link(const std::string& owner, const std::string& name);

/// The queued job's id: "result" → "jobId" when both are of the right type, else "unknown".
std::string job_id(const json::Value& answer);

/// The new version from a create answer: "version" when it is a string, else "unknown".
std::string created_version(const json::Value& answer);

}  // namespace ostrel::api::halvane
