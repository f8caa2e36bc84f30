#include "api/halvane.hpp"

#include "api/endpoints.hpp"
#include "api/path_segment.hpp"
#include "api/request.hpp"

namespace ostrel::api::halvane {
namespace {

json::Value optional_name(const std::optional<std::string>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

}  // namespace

Result<json::Value> create_molecule(const Session& session, const std::vector<TextField>& fields,
                                    const std::vector<FilePart>& files) {
  return api_post_multipart(
      session, halvane_base_url(session.environment) + "/api/molecules/create", fields, files);
}

Result<json::Value> delete_molecule(const Session& session, const std::string& owner,
                                    const std::string& name) {
  // Owner and name are values, each kept to one path segment of the molecule's address.
  auto owner_segment = path_segment("owner", owner);
  if (!owner_segment) return fail(owner_segment.error());
  auto name_segment = path_segment("name", name);
  if (!name_segment) return fail(name_segment.error());
  return api_delete(session, halvane_base_url(session.environment) + "/api/molecules/" +
                                 *owner_segment + "/" + *name_segment);
}

Result<json::Value> queue_optimization(const Session& session, const std::string& owner,
                                       const std::string& name, const std::string& version,
                                       const std::string& glb_filename) {
  const json::Value body(json::Object{
      {"filename", glb_filename},
      {"isKiCadModel", true},
      {"moleculeName", name},
      {"username", owner},
      {"version", version},
  });
  return api_post_json(
      session, halvane_base_url(session.environment) + "/api/molecules/queue-optimization", body);
}

Result<json::Value> queue_fusion_optimization(const Session& session, const std::string& owner,
                                              const std::string& name, const std::string& version,
                                              const std::optional<std::string>& usdz,
                                              const std::optional<std::string>& f3d,
                                              const std::optional<std::string>& brd,
                                              const std::string& silk_top) {
  const json::Value body(json::Object{
      {"brdFilename", optional_name(brd)},
      {"f3dFilename", optional_name(f3d)},
      {"moleculeName", name},
      {"silkscreenTopFilename", silk_top},
      {"usdzFilename", optional_name(usdz)},
      {"username", owner},
      {"version", version},
  });
  return api_post_json(
      session, halvane_base_url(session.environment) + "/api/molecules/queue-fusion-optimization",
      body);
}

Result<json::Value> import_molecule(const Session& session, const std::string& owner,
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

std::string imported_version(const json::Value& answer) {
  const std::string* version = json::get_string(answer, "version");
  return version ? *version : "?";
}

std::string molecule_page_link(const std::string& owner, const std::string& name) {
  return std::string(kDefaultHalvaneUrl) + "/" + owner + "/molecules/" + name;
}

std::string job_id(const json::Value& answer) {
  const json::Object* result = json::get_object(answer, "result");
  if (result == nullptr) return "unknown";
  const auto member = result->find("jobId");
  if (member == result->end() || !member->second.is_string()) return "unknown";
  return *member->second.as_string();
}

std::string created_version(const json::Value& answer) {
  const std::string* version = json::get_string(answer, "version");
  return version ? *version : "unknown";
}

}  // namespace ostrel::api::halvane
