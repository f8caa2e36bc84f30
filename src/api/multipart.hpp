#pragma once

#include <cstdint>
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
  // The whole content in memory, or a regular file sent from disk as it is read.
  http::BodyPiece content;
};

/// "----OstrelMolCli" followed by the milliseconds since 1970 (0 for a clock before 1970).
std::string multipart_boundary(std::int64_t unix_millis);

/// A multipart/form-data body and its boundary. The framing text is held in pieces of its own;
/// the file contents are shared with the caller's parts (in memory or on disk), so a large
/// upload is never copied. Every piece owns what it refers to, so the body can be copied, moved
/// and outlive the parts it was made from.
struct MultipartBody {
  std::string boundary;
  http::RequestBody pieces;
};

/// The form as a body: the text fields first, then the files, each in list order.
MultipartBody multipart_body(std::string boundary, const std::vector<TextField>& fields,
                             const std::vector<FilePart>& files);

/// POSTs the form to `url` with credentials and reads the JSON answer, with the request
/// layer's failure wording ("POST {url}: ...").
Result<json::Document> api_post_multipart(const Session& session, const std::string& url,
                                          const std::vector<TextField>& fields,
                                          const std::vector<FilePart>& files);

}  // namespace ostrel::api
