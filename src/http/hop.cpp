#include "http/hop.hpp"

#include <algorithm>
#include <exception>
#include <new>
#include <stdexcept>

#include "http/curl_calls.hpp"
#include "http/redirect.hpp"
#include "util/text.hpp"

namespace ostrel::http {
namespace {

HopState& state(void* self) { return *static_cast<HopState*>(self); }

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

// How the body of a final answer is read: not at all, as it came, or gzip-decoded. A coding
// this client cannot decode leaves the body unreadable.
void prepare_decoding(HopState& hop) {
  auto gzip = is_gzip_coded(hop.content_encoding);
  if (!gzip) {
    hop.body_fault = std::move(gzip.error());
    return;
  }
  if (!*gzip) return;
  auto decoder = GzipDecoder::create();
  if (!decoder) {
    hop.body_fault = std::move(decoder.error());
    return;
  }
  hop.decoder = std::move(*decoder);
}

// The head of an answer is complete: an interim answer is passed over, a final one settles
// what becomes of its body.
void settle_fate(HopState& hop) {
  long code = 0;
  get_info<CURLINFO_RESPONSE_CODE>(*hop.curl, hop.handle, &code);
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
  if (hop.fate == BodyFate::Drop || hop.fate == BodyFate::Stop) return;
  prepare_decoding(hop);
  // A declared length is only a claim: the buffer takes the bytes that really come, up to the
  // bound, and never copies them on the way.
  if (hop.fate == BodyFate::Keep) hop.body = ReservedBuffer(hop.policy->kept_body_limit);
  if (hop.fate == BodyFate::KeepCapped) hop.body = ReservedBuffer(kErrorBodyLimit);
}

void release_body(HopState& hop) { hop.body.release(); }

std::string larger_than(std::size_t limit) {
  constexpr std::size_t mib = std::size_t{1024} * 1024;
  if (limit % mib == 0) return "answer larger than " + std::to_string(limit / mib) + " MiB";
  return "answer larger than " + std::to_string(limit) + " bytes";
}

// Keeps a piece of a body that is kept: past the buffer's bound, an error body is dropped and
// a success body is unreadable.
bool keep_body(HopState& hop, std::string_view piece) {
  const auto kept = hop.body.append(piece);
  if (kept) return true;
  const std::size_t bound = hop.body.bound();
  release_body(hop);
  if (kept.error() == ReservedBuffer::Refusal::OutOfMemory) {
    hop.body_fault = "out of memory";
  } else if (hop.fate == BodyFate::KeepCapped) {
    hop.fate = BodyFate::Overflowed;
  } else {
    hop.body_fault = larger_than(bound);
  }
  return false;
}

// Takes a piece of the body as it is meant to be read (decoded); false ends the transfer.
bool take_body(HopState& hop, std::string_view piece) {
  switch (hop.fate) {
    case BodyFate::Drop:
      return true;
    case BodyFate::Stream:
      if (auto taken = hop.policy->sink(piece); !taken) {
        hop.body_fault = taken.error();
        return false;
      }
      return true;
    case BodyFate::KeepCapped:
    case BodyFate::Keep:
      return keep_body(hop, piece);
    case BodyFate::Undecided:
    case BodyFate::Overflowed:
    case BodyFate::Stop:
      break;
  }
  return false;
}

bool take_coded_body(HopState& hop, std::string_view coded) {
  if (hop.body_fault) return false;  // unreadable from its head on
  if (!hop.decoder) return take_body(hop, coded);
  hop.decoder->feed(coded);
  for (;;) {
    auto piece = hop.decoder->next();
    if (!piece) {
      hop.body_fault = std::move(piece.error());
      return false;
    }
    if (piece->empty()) return true;
    if (!take_body(hop, *piece)) return false;
    if (HopState::Clock::now() >= hop.deadline) {
      hop.out_of_time = true;
      release_body(hop);
      return false;
    }
  }
}

// Records the exception being handled as the failure it caused: running out of memory as
// such, anything else (a caller's sink may throw what it likes) as an unexpected failure.
void record_exception(std::optional<std::string>& fault) noexcept {
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      fault = "out of memory";
    } catch (const std::length_error&) {
      fault = "out of memory";
    } catch (const std::exception& e) {
      fault = std::string("unexpected failure: ") + e.what();
    } catch (...) {
      fault = "unexpected failure";
    }
  } catch (...) {
    fault.reset();
    fault.emplace("out of memory");  // short enough to need no allocation
  }
}

}  // namespace

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self) noexcept {
  HopState& hop = state(self);
  const std::string_view line(data, size * count);
  try {
    if (auto fault = hop.head_check.line(line)) {
      hop.head_fault = std::move(fault);
      return 0;
    }
    if (line.starts_with("HTTP/")) {
      hop.status_line_seen = true;
      hop.head_complete = false;
      hop.location.reset();
      hop.content_encoding.clear();
    } else if ((line == "\r\n" || line == "\n") && !hop.head_complete) {
      // (After the head, such a line ends the trailers of a chunked body.)
      settle_fate(hop);
      if (hop.fate == BodyFate::Drop || hop.fate == BodyFate::Stop) {
        // Neither a redirect that is followed nor a head alone waits for a body.
        hop.ended_at_head = true;
        return 0;
      }
    } else if (const auto location = header_value(line, "location")) {
      hop.location = std::string(*location);
    } else if (const auto coding = header_value(line, "content-encoding")) {
      if (!hop.content_encoding.empty()) hop.content_encoding += ',';
      hop.content_encoding += *coding;
    }
    return line.size();
  } catch (...) {
    std::optional<std::string> why;
    record_exception(why);
    hop.head_fault = transport_failure(FailureKind::NetworkError, std::move(*why));
    return 0;
  }
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) noexcept {
  HopState& hop = state(self);
  try {
    if (take_coded_body(hop, std::string_view(data, size * count))) return size * count;
  } catch (...) {
    release_body(hop);
    record_exception(hop.body_fault);
  }
  return CURL_WRITEFUNC_ERROR;
}

std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* self) noexcept {
  HopState& hop = state(self);
  try {
    auto read = hop.upload.read(buffer, size * count);
    if (read) return *read;
    hop.upload_fault = read.error();
  } catch (...) {
    record_exception(hop.upload_fault);
  }
  return CURL_READFUNC_ABORT;
}

int on_seek(void* self, curl_off_t where, int origin) noexcept {
  if (origin != SEEK_SET || where != 0) return CURL_SEEKFUNC_CANTSEEK;
  state(self).upload.rewind();
  return CURL_SEEKFUNC_OK;
}

int on_progress(void* self, curl_off_t down_total, curl_off_t down_now, curl_off_t up_total,
                curl_off_t up_now) noexcept {
  HopState& hop = state(self);
  const auto& report = hop.policy->progress.update;
  try {
    if (up_total > 0 && up_now < up_total) {
      report(static_cast<std::uint64_t>(up_now), static_cast<std::uint64_t>(up_total));
    } else if (down_now > 0 && (hop.fate == BodyFate::Keep || hop.fate == BodyFate::Stream)) {
      report(static_cast<std::uint64_t>(down_now), static_cast<std::uint64_t>(down_total));
    }
  } catch (const std::bad_alloc&) {
    return 0;  // progress is only shown: a line that cannot be drawn is left out
  } catch (...) {
    record_exception(hop.body_fault);
    return 1;  // ends the transfer
  }
  return 0;
}

void finish_body(HopState& hop) {
  if (!hop.decoder || hop.body_fault) return;
  if (Status ended = hop.decoder->finish(); !ended) {
    hop.body_fault = std::move(ended.error());
    release_body(hop);
  }
}

}  // namespace ostrel::http
