#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/session.hpp"
#include "json/value.hpp"
#include "util/result.hpp"

namespace ostrel::api {

struct TextField {
  std::string name;
  std::string value;
};

struct FilePart {
  std::string name;
  std::string filename;
  std::string content;  // the whole file
};

/// "----OstrelMolCli" followed by the milliseconds since 1970 (0 for a clock before 1970).
std::string multipart_boundary(std::int64_t unix_millis);

/// A multipart/form-data body as pieces: the framing text lives here, the file contents stay
/// in the caller's parts and are only referred to, so a large upload is never copied.
class MultipartBody {
 public:
  MultipartBody(std::string boundary, const std::vector<TextField>& fields,
                const std::vector<FilePart>& files);

  const std::string& boundary() const { return boundary_; }
  const std::vector<std::string_view>& pieces() const { return pieces_; }
  std::size_t size() const;

 private:
  std::string boundary_;
  std::string framing_;
  std::vector<std::string_view> pieces_;
};

/// POSTs the form to `url` with credentials and reads the JSON answer, with the request
/// layer's failure wording ("POST {url}: ...").
Result<json::Value> api_post_multipart(const Session& session, const std::string& url,
                                       const std::vector<TextField>& fields,
                                       const std::vector<FilePart>& files);

}  // namespace ostrel::api
