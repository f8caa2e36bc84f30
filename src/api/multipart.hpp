#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "api/session.hpp"
#include "http/request_body.hpp"
#include "json/document.hpp"
#include "util/result.hpp"

namespace ostrel::api {

struct TextField {
  std::string name;
  std::string value;
};

struct FilePart {
  std::string name;
  std::string filename;
  std::string content;  // the whole content, when it was read into memory
  // Else a regular file, sent from disk as it is read (shared, so that a part can be copied).
  std::shared_ptr<const http::FileSource> file = nullptr;
};

/// "----OstrelMolCli" followed by the milliseconds since 1970 (0 for a clock before 1970).
std::string multipart_boundary(std::int64_t unix_millis);

/// A multipart/form-data body as pieces: the framing text lives here, the file contents stay
/// in the caller's parts (in memory or on disk) and are only referred to, so a large upload is
/// never copied.
class MultipartBody {
 public:
  MultipartBody(std::string boundary, const std::vector<TextField>& fields,
                const std::vector<FilePart>& files);

  const std::string& boundary() const { return boundary_; }
  const std::vector<http::BodyPiece>& pieces() const { return pieces_; }
  std::uint64_t size() const;

 private:
  std::string boundary_;
  std::string framing_;
  std::vector<http::BodyPiece> pieces_;
};

/// POSTs the form to `url` with credentials and reads the JSON answer, with the request
/// layer's failure wording ("POST {url}: ...").
Result<json::Document> api_post_multipart(const Session& session, const std::string& url,
                                          const std::vector<TextField>& fields,
                                          const std::vector<FilePart>& files);

}  // namespace ostrel::api
