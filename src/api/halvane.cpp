#include "api/halvane.hpp"

#include "api/endpoints.hpp"
#include "api/request.hpp"

namespace ostrel::api::halvane {
namespace {

json::Value optional_name(const std::optional<std::string>& value) {
  return value ? json::Value(*value) : json::Value(nullptr);
}

}  // namespace

Result<json::Value> queue_optimization(const std::string& owner, const std::string& name,
                                       const std::string& version,
                                       const std::string& glb_filename) {
  const json::Value body(json::Object{
      {"filename", glb_filename},
      {"isKiCadModel", true},
      {"moleculeName", name},
      {"username", owner},
      {"version", version},
  });
  return api_post_json(halvane_base_url() + "/api/molecules/queue-optimization", body);
}

Result<json::Value> queue_fusion_optimization(const std::string& owner, const std::string& name,
                                              const std::string& version,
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
  return api_post_json(halvane_base_url() + "/api/molecules/queue-fusion-optimization", body);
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
