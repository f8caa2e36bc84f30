#include "status.hpp"

#include <cstdio>
#include <string>

namespace ostrel {
namespace {

// One write per line, flushed at once, so that lines on the two streams keep the order in
// which they were printed.
void emit(std::FILE* stream, std::string_view tag, std::string_view message) {
  std::string line;
  line.reserve(tag.size() + message.size() + 2);
  line += tag;
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fflush(stream);
}

}  // namespace

void print_ok(std::string_view message) { emit(stdout, "\x1b[32m\x1b[1mOK:\x1b[0m ", message); }

void print_error(std::string_view message) {
  emit(stderr, "\x1b[31m\x1b[1mERROR:\x1b[0m ", message);
}

void print_hint(std::string_view message) { emit(stderr, "\x1b[2mHint:\x1b[0m ", message); }

void print_warn(std::string_view message) { emit(stderr, "WARN: ", message); }

void print_plain(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void print_diagnostic(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace ostrel
