#include "api/multipart.hpp"

#include <chrono>
#include <variant>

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

MultipartBody::MultipartBody(std::string boundary, const std::vector<TextField>& fields,
                             const std::vector<FilePart>& files)
    : boundary_(std::move(boundary)) {
  // A piece is either a range of the framing text or one file's content.
  struct Range {
    std::size_t begin, end;
  };
  std::vector<std::variant<Range, const FilePart*>> layout;
  std::size_t begin = 0;
  auto close_range = [&] {
    if (framing_.size() > begin) layout.emplace_back(Range{begin, framing_.size()});
    begin = framing_.size();
  };

  for (const TextField& field : fields) {
    framing_ += "--" + boundary_ + "\r\n";
    framing_ += "Content-Disposition: form-data; name=\"" + header_safe(field.name) + "\"\r\n\r\n";
    framing_ += field.value + "\r\n";
  }
  for (const FilePart& file : files) {
    framing_ += "--" + boundary_ + "\r\n";
    framing_ += "Content-Disposition: form-data; name=\"" + header_safe(file.name) +
                "\"; filename=\"" + header_safe(file.filename) + "\"\r\n";
    framing_ += "Content-Type: application/octet-stream\r\n\r\n";
    close_range();
    layout.emplace_back(&file);
    framing_ += "\r\n";
  }
  framing_ += "--" + boundary_ + "--\r\n";
  close_range();

  // Views into framing_ are taken only now that it no longer grows.
  for (const auto& entry : layout) {
    if (const Range* r = std::get_if<Range>(&entry)) {
      pieces_.push_back({std::string_view(framing_.data() + r->begin, r->end - r->begin)});
    } else if (const FilePart* part = std::get<const FilePart*>(entry); part->file) {
      pieces_.push_back({{}, part->file.get()});
    } else {
      pieces_.push_back({part->content});
    }
  }
}

std::uint64_t MultipartBody::size() const {
  std::uint64_t total = 0;
  for (const http::BodyPiece& piece : pieces_) total += piece.size();
  return total;
}

Result<json::Value> api_post_multipart(const Session& session, const std::string& url,
                                       const std::vector<TextField>& fields,
                                       const std::vector<FilePart>& files) {
  const MultipartBody body(multipart_boundary(now_unix_millis()), fields, files);
  http::Request request;
  request.method = "POST";
  request.url = url;
  request.headers.push_back({"Content-Type", "multipart/form-data; boundary=" + body.boundary()});
  request.body = body.pieces();
  return send_for_json(session, std::move(request));
}

}  // namespace ostrel::api
