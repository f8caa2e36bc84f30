/*
 * Builds a multipart/form-data body and posts it through the request layer. Framing text gathers
 * in one string until a file interrupts it, so the pieces alternate between framing and file
 * content and end with framing. The boundary is made once per upload and then used in both the
 * body and the Content-Type header, which must agree for the server to find the parts.
 */
#include "api/multipart.hpp"

#include <chrono>
#include <utility>

#include "api/request.hpp"

namespace ostrel::api {
namespace {

// Names go inside a quoted header parameter; a quote or line break there would end the part
// header early, so they are percent-encoded the way browsers encode form-data names.
std::string header_safe(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    switch (c) {
      case '"':
        out += "%22";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        // Other bytes, "%" and non-ASCII ones included, pass through unchanged.
        out += c;
    }
  }
  return out;
}

std::int64_t now_unix_millis() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  return millis < 0 ? 0 : millis;
}

}  // namespace

std::string multipart_boundary(std::int64_t unix_millis) {
  return "----OstrelMolCli" + std::to_string(unix_millis < 0 ? 0 : unix_millis);
}

MultipartBody multipart_body(std::string boundary, const std::vector<TextField>& fields,
                             const std::vector<FilePart>& files) {
  MultipartBody body{std::move(boundary), {}};
  // Refers to the string now held by the body, because the parameter has been moved from.
  const std::string& b = body.boundary;
  std::string framing;  // the text since the last file
  for (const TextField& field : fields) {
    framing += "--" + b + "\r\n";
    framing += "Content-Disposition: form-data; name=\"" + header_safe(field.name) + "\"\r\n\r\n";
    framing += field.value + "\r\n";
  }
  for (const FilePart& file : files) {
    framing += "--" + b + "\r\n";
    framing += "Content-Disposition: form-data; name=\"" + header_safe(file.name) +
               "\"; filename=\"" + header_safe(file.filename) + "\"\r\n";
    framing += "Content-Type: application/octet-stream\r\n\r\n";
    // The exchange leaves the framing empty, ready for the text after this file. One field and two
    // files thus give five pieces: framing, file, framing, file, closing framing.
    body.pieces.emplace_back(http::SharedBytes(std::exchange(framing, {})));
    body.pieces.push_back(file.content);
    // The line break that ends the file's content is sent ahead of the next delimiter, be it
    // another part's or the closing one.
    framing = "\r\n";
  }
  framing += "--" + b + "--\r\n";
  body.pieces.emplace_back(http::SharedBytes(std::move(framing)));
  return body;
}

Result<json::Document> api_post_multipart(const Session& session, const std::string& url,
                                          const std::vector<TextField>& fields,
                                          const std::vector<FilePart>& files) {
  MultipartBody body = multipart_body(multipart_boundary(now_unix_millis()), fields, files);
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + body.boundary});
  request.body = std::move(body.pieces);
  return send_for_json(session, std::move(request));
}

}  // namespace ostrel::api
