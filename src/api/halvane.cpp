/*
 * Builds each Halvane request, a URL from the current base plus a JSON or multipart body where one
 * is needed, and hands it to the shared senders, whose result is returned unchanged. The small
 * readers at the end pick single values out of the answers and substitute a fixed word when a
 * value is missing or of the wrong type, so a caller gets text rather than an error. The link
 * builder stands apart, since it neither sends nor reads anything.
 */
#include "api/halvane.hpp"

#include "api/endpoints.hpp"
#include "api/path_segment.hpp"
#include "api/request.hpp"

namespace ostrel::api::halvane {
namespace {

// An absent name becomes an explicit null, so the member stays in the body instead of vanishing
// from it.
json::Value optional_name(const std::optional<std::string>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

}  // namespace

Result<json::Document> create_molecule(const Session& session, const std::vector<TextField>& fields,
                                       const std::vector<FilePart>& files) {
  return api_post_multipart(
      session, halvane_base_url(session.environment) + "/api/molecules/create", fields, files);
}

Result<json::Document> delete_molecule(const Session& session, const std::string& owner,
                                       const std::string& name) {
  // Owner and name are values, each kept to one path segment of the molecule's address.
  auto owner_segment = path_segment("owner", owner);
  if (!owner_segment) return fail(owner_segment.error());
  auto name_segment = path_segment("name", name);
  if (!name_segment) return fail(name_segment.error());
  return api_delete(session, halvane_base_url(session.environment) + "/api/molecules/" +
                                 *owner_segment + "/" + *name_segment);
}

Result<json::Document> queue_optimization(const Session& session, const OptimizationJob& job) {
  const json::Value body(json::Object{
      {"filename", job.glb},
      {"isKiCadModel", true},
      {"moleculeName", job.name},
      {"username", job.owner},
      {"version", job.version},
  });
  return api_post_json(
      session, halvane_base_url(session.environment) + "/api/molecules/queue-optimization", body);
}

Result<json::Document> queue_fusion_optimization(const Session& session, const FusionJob& job) {
  // silk_top is the one file name that is not optional, so it goes in as it stands, even when
  // empty.
  const json::Value body(json::Object{
      {"brdFilename", optional_name(job.brd)},
      {"f3dFilename", optional_name(job.f3d)},
      {"moleculeName", job.name},
      {"silkscreenTopFilename", job.silk_top},
      {"usdzFilename", optional_name(job.usdz)},
      {"username", job.owner},
      {"version", job.version},
  });
  return api_post_json(
      session, halvane_base_url(session.environment) + "/api/molecules/queue-fusion-optimization",
      body);
}

Result<json::Document> import_molecule(const Session& session, const std::string& owner,
                                       const std::string& name, const std::string& slug) {
  const json::Value body(json::Object{
      {"includeSource", true},
      {"name", name},
      {"owner", owner},
      {"wikiRef", slug},
  });
  return api_post_json(session, halvane_base_url(session.environment) + "/api/molecules/import",
                       body);
}

std::string imported_version(json::Node answer) {
  const auto version = json::get_string(answer, "version");
  return version ? std::string(*version) : "?";
}

// Built on the constant and not on halvane_base_url, so OSTREL_HALVANE_URL redirects the requests
// but leaves this link alone.
std::string molecule_page_link(const std::string& owner, const std::string& name) {
  return std::string(kDefaultHalvaneUrl) + "/" + owner + "/molecules/" + name;
}

std::string job_id(json::Node answer) {
  const auto result = json::get_object(answer, "result");
  // The inner lookup runs only when result is an object: {"result":{"jobId":"j7"}} gives j7, while
  // {"result":"j7"} gives unknown.
  const auto id = result ? json::get_string(*result, "jobId") : std::nullopt;
  return id ? std::string(*id) : "unknown";
}

// The fallback differs from imported_version's "?", so the two are not interchangeable.
std::string created_version(json::Node answer) {
  const auto version = json::get_string(answer, "version");
  return version ? std::string(*version) : "unknown";
}

}  // namespace ostrel::api::halvane
