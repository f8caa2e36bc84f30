#pragma once

#include <string_view>

#include "argparse/binding.hpp"
#include "argparse/grammar.hpp"
#include "cli/arg_ids.hpp"

// Building blocks of the commands' argument rows: each row is declared by its id constant and
// bound to the member of the command's options that it fills.
namespace ostrel::cli {

inline constexpr bool kRequired = true;
inline constexpr bool kOptional = false;

/// The grammar's record of one argument.
argparse::Arg arg(ArgId id, std::string_view long_name, std::string_view placeholder,
                  argparse::ValueType type, bool required, const char* help = "");

/// A text option named like its id (--owner for owner, --silk-top for silk-top), read into
/// `member`: a std::string when required, an optional one when not.
template <class T, class M>
argparse::Bound<T> text_option(argparse::MemberOf<T, M> member, ArgId id,
                               std::string_view placeholder, bool required, const char* help = "") {
  return argparse::bind(arg(id, id.text(), placeholder, argparse::ValueType::Text, required, help),
                        member);
}

/// An optional path option named like its id, read into an optional path `member`.
template <class T, class M>
argparse::Bound<T> path_option(argparse::MemberOf<T, M> member, ArgId id,
                               std::string_view placeholder, const char* help = "") {
  return argparse::bind(arg(id, id.text(), placeholder, argparse::ValueType::Path, kOptional, help),
                        member);
}

}  // namespace ostrel::cli
