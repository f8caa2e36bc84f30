#include "http/hop.hpp"

#include <algorithm>
#include <new>

#include "http/redirect.hpp"
#include "http/response_head.hpp"
#include "util/huge_pages.hpp"
#include "util/text.hpp"

namespace ostrel::http {
namespace {

// What a success body may reserve before it arrives. A declared length is only a claim: the
// buffer grows with the bytes that really come.
constexpr std::size_t kInitialBodyReserve = 1024 * 1024;

HopState& state(void* self) { return *static_cast<HopState*>(self); }

std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !ascii_iequals(line.substr(0, colon), name)) {
    return std::nullopt;
  }
  // libcurl hands each header line over with its line end.
  std::string_view value = line.substr(colon + 1);
  if (value.ends_with('\n')) value.remove_suffix(1);
  if (value.ends_with('\r')) value.remove_suffix(1);
  return trim_blanks(value);
}

BodyFate success_fate(BodyUse use) {
  switch (use) {
    case BodyUse::Keep:
      return BodyFate::Keep;
    case BodyUse::Stream:
      return BodyFate::Stream;
    case BodyUse::Skip:
      return BodyFate::Stop;
  }
  return BodyFate::Stop;
}

// The head of an answer is complete: an interim answer is passed over, a final one settles
// what becomes of its body.
void settle_fate(HopState& hop) {
  long code = 0;
  hop.curl->easy_getinfo(hop.handle, CURLINFO_RESPONSE_CODE, &code);
  if (code >= 100 && code < 200) {
    hop.status_line_seen = false;
    return;
  }
  hop.status = code;
  hop.head_complete = true;
  if (hop.location && redirected_method(hop.method, code)) {
    hop.fate = BodyFate::Drop;
  } else if (code >= hop.policy->failure_status) {
    hop.fate = BodyFate::KeepCapped;
  } else {
    hop.fate = success_fate(hop.policy->body);
  }
  if (hop.fate == BodyFate::Keep) {
    curl_off_t declared = -1;
    hop.curl->easy_getinfo(hop.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    if (declared > 0) {
      hop.body.reserve(std::min(static_cast<std::size_t>(declared), kInitialBodyReserve));
    }
  }
}

void release_body(HopState& hop) {
  hop.body.clear();
  hop.body.shrink_to_fit();
}

std::size_t take_body(HopState& hop, std::string_view piece) {
  switch (hop.fate) {
    case BodyFate::Drop:
      return piece.size();
    case BodyFate::Stream:
      if (auto taken = hop.policy->sink(piece); !taken) {
        hop.body_fault = taken.error();
        return CURL_WRITEFUNC_ERROR;
      }
      return piece.size();
    case BodyFate::KeepCapped:
      if (hop.body.size() + piece.size() > kErrorBodyLimit) {
        hop.fate = BodyFate::Overflowed;
        release_body(hop);
        return CURL_WRITEFUNC_ERROR;
      }
      [[fallthrough]];
    case BodyFate::Keep:
      reserve_with_huge_pages(hop.body, hop.body.size() + piece.size());
      hop.body.append(piece);
      return piece.size();
    case BodyFate::Undecided:
    case BodyFate::Overflowed:
    case BodyFate::Stop:
      break;
  }
  return CURL_WRITEFUNC_ERROR;
}

}  // namespace

// No exception may cross libcurl's C frames: running out of memory inside a callback ends the
// transfer with a failure instead.

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) {
  HopState& hop = state(self);
  const std::string_view line(data, size * count);
  try {
    if (auto fault = check_head_line(line)) {
      hop.head_fault = std::move(fault);
      return 0;
    }
    if (line.starts_with("HTTP/")) {
      hop.status_line_seen = true;
      hop.head_complete = false;
      hop.location.reset();
    } else if (line == "\r\n" || line == "\n") {
      settle_fate(hop);
    } else if (const auto location = header_value(line, "location")) {
      hop.location = std::string(*location);
    }
    return line.size();
  } catch (const std::bad_alloc&) {
    hop.head_fault = transport_failure(FailureKind::NetworkError, "out of memory");
    return 0;
  }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
  HopState& hop = state(self);
  try {
    return take_body(hop, std::string_view(data, size * count));
  } catch (const std::bad_alloc&) {
    release_body(hop);
    hop.body_fault = "out of memory";
    return CURL_WRITEFUNC_ERROR;
  }
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self) {
  HopState& hop = state(self);
  try {
    auto read = hop.upload.read(buffer, size * count);
    if (read) return *read;
    hop.upload_fault = read.error();
  } catch (const std::bad_alloc&) {
    hop.upload_fault = "out of memory";
  }
  return CURL_READFUNC_ABORT;
}

int on_seek(void* self, curl_off_t where, int origin) {
  if (origin != SEEK_SET || where != 0) return CURL_SEEKFUNC_CANTSEEK;
  state(self).upload.rewind();
  return CURL_SEEKFUNC_OK;
}

int on_progress(void* self, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total,
                curl_off_t up_now) {
  HopState& hop = state(self);
  const auto& report = hop.policy->progress.update;
  try {
    if (up_total > 0 && up_now < up_total) {
      report(static_cast<std::uint64_t>(up_now), static_cast<std::uint64_t>(up_total));
    } else if (down_now > 0 && (hop.fate == BodyFate::Keep || hop.fate == BodyFate::Stream)) {
      report(static_cast<std::uint64_t>(down_now), static_cast<std::uint64_t>(down_total));
    }
  } catch (const std::bad_alloc&) {
    // Progress is only shown; a line that cannot be drawn is left out.
  }
  return 0;
}

}  // namespace ostrel::http
