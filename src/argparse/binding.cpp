#include "argparse/binding.hpp"

namespace ostrel::argparse {

template <class T>
std::optional<T> Reader::keep(Result<T> r) {
  if (r) return std::move(*r);
  if (error_.empty()) error_ = r.error();
  return std::nullopt;
}

void Reader::note_missing(const Arg& arg) {
  if (error_.empty()) error_ = "the following required argument was not provided: " + arg.id;
}

void Reader::read(const Arg& arg, std::string& out) {
  std::optional<std::string> value;
  read(arg, value);
  if (!value) note_missing(arg);
  out = std::move(value).value_or("");
}

void Reader::read(const Arg& arg, std::optional<std::string>& out) {
  out = keep(values_.text(arg.id)).value_or(std::nullopt);
}

void Reader::read(const Arg& arg, std::filesystem::path& out) {
  std::optional<std::filesystem::path> value;
  read(arg, value);
  if (!value) note_missing(arg);
  out = std::move(value).value_or(std::filesystem::path());
}

void Reader::read(const Arg& arg, std::optional<std::filesystem::path>& out) {
  out = keep(values_.path(arg.id)).value_or(std::nullopt);
}

void Reader::read(const Arg& arg, std::vector<std::filesystem::path>& out) {
  out = keep(values_.paths(arg.id)).value_or(std::vector<std::filesystem::path>{});
}

void Reader::read(const Arg& arg, bool& out) { out = keep(values_.flag(arg.id)).value_or(false); }

void Reader::invalid_value(const Arg& arg, const std::string& word) {
  if (error_.empty()) error_ = "invalid value '" + word + "' for '" + arg.id + "'";
}

std::string Reader::error() const {
  if (!error_.empty()) return error_;
  const Status all_read = values_.all_read();
  return all_read ? std::string() : std::string(all_read.error());
}

}  // namespace ostrel::argparse
