#pragma once

#include <optional>
#include <string>

#include "api/multipart.hpp"
#include "api/session.hpp"
#include "json/document.hpp"
#include "json/value.hpp"
#include "util/result.hpp"

// Every request the program makes of Halvane, with the answer members it reads and their
// fallbacks. Paths are appended to the Halvane base URL as it is resolved at the moment.
namespace ostrel::api::halvane {

/// POST /api/molecules/create: the design files as one multipart form.
Result<json::Document> create_molecule(const Session& session, const std::vector<TextField>& fields,
                                       const std::vector<FilePart>& files);

/// DELETE /api/molecules/{owner}/{name}, each value one percent-encoded path segment ("." and
/// ".." are refused before anything is sent). The answer must be JSON.
Result<json::Document> delete_molecule(const Session& session, const std::string& owner,
                                       const std::string& name);

/// A KiCad optimisation job: the molecule's version and the name of its uploaded GLB.
struct OptimizationJob {
  std::string owner;
  std::string name;
  std::string version;
  std::string glb;  // the file name the GLB was uploaded under
};

/// POST /api/molecules/queue-optimization for a KiCad GLB.
Result<json::Document> queue_optimization(const Session& session, const OptimizationJob& job);

/// A Fusion optimisation job: the molecule's version and the names of its uploaded files.
struct FusionJob {
  std::string owner;
  std::string name;
  std::string version;
  std::optional<std::string> usdz;
  std::optional<std::string> f3d;
  std::optional<std::string> brd;
  std::string silk_top;
};

/// POST /api/molecules/queue-fusion-optimization; absent file names go as null.
Result<json::Document> queue_fusion_optimization(const Session& session, const FusionJob& job);

/// POST /api/molecules/import: registers the wiki page `slug` (by reference, with its sources)
/// as the molecule `name` of `owner`.
Result<json::Document> import_molecule(const Session& session, const std::string& owner,
                                       const std::string& name, const std::string& slug);

/// The version an import created: "version" when it is a string, else "?".
std::string imported_version(json::Node answer);

/// The molecule's page, always on the built-in Halvane address.
std::string molecule_page_link(const std::string& owner, const std::string& name);

/// The queued job's id: "result" → "jobId" when both are of the right type, else "unknown".
std::string job_id(json::Node answer);

/// The new version from a create answer: "version" when it is a string, else "unknown".
std::string created_version(json::Node answer);

}  // namespace ostrel::api::halvane
