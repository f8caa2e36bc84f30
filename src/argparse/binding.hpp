#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "argparse/grammar.hpp"
#include "argparse/values.hpp"
#include "util/result.hpp"

// Arguments bound to the members of an options struct: one list of rows serves both the grammar
// (each row's `Arg`) and the reading of a parse result into the struct, so that an argument is
// declared once, next to the member it fills.
namespace ostrel::argparse {

/// Reads parsed values into members, in the order asked, and keeps the first failure. The type
/// of the member says how its value is read:
/// - std::string: required text (or choice); absent fails with "the following required argument
///   was not provided: {id}";
/// - std::optional<std::string>: text (or choice), absent when not given;
/// - std::filesystem::path: a required path, the same failure as text when absent (a path with
///   a default is never absent);
/// - std::optional<std::filesystem::path>: a path, absent when not given;
/// - std::vector<std::filesystem::path>: every value of a repeatable path, in order;
/// - bool: a flag, false when absent.
class Reader {
 public:
  explicit Reader(Values values) : values_(std::move(values)) {}

  void read(const Arg& arg, std::string& out);
  void read(const Arg& arg, std::optional<std::string>& out);
  void read(const Arg& arg, std::filesystem::path& out);
  void read(const Arg& arg, std::optional<std::filesystem::path>& out);
  void read(const Arg& arg, std::vector<std::filesystem::path>& out);
  void read(const Arg& arg, bool& out);

  /// Notes "invalid value '{word}' for '{id}'" unless a failure is noted already: for a value
  /// that passed the grammar but that the program's own conversion refuses.
  void invalid_value(const Arg& arg, const std::string& word);

  /// The first failure; else a declared argument that no row read, a defect like a mismatch of
  /// types; else the empty string.
  std::string error() const;

 private:
  template <class T>
  std::optional<T> keep(Result<T> r);
  void note_missing(const Arg& arg);

  Values values_;
  std::string error_;
};

/// A pointer to a member of type `M` of `T`.
template <class T, class M>
using MemberOf = M T::*;

/// One argument of a command whose options are read into `T`: what the grammar declares, and the
/// member of `T` its value goes into (read in the way the member's type says, Reader) or, for a
/// choice of the program's own type, the conversion that fills it.
template <class T>
struct Bound {
  using Member = std::variant<std::string T::*, std::optional<std::string> T::*,
                              std::filesystem::path T::*, std::optional<std::filesystem::path> T::*,
                              std::vector<std::filesystem::path> T::*, bool T::*>;
  Arg arg;
  Member member = {};
  std::function<void(T&, Reader&, const Arg&)> convert = {};

  void read(T& out, Reader& reader) const {
    if (convert) return convert(out, reader, arg);
    std::visit([&](auto m) { reader.read(arg, out.*m); }, member);
  }
};

/// A row that reads `arg` into `member`, in the way its type says (Reader).
template <class T, class M>
Bound<T> bind(Arg arg, MemberOf<T, M> member) {
  return {std::move(arg), member};
}

/// A choice row read into an optional value of the program's own type, converted by `parse`;
/// a word that `parse` refuses (nothing) is an invalid value.
template <class T, class E>
Bound<T> bind_choice(Arg arg, MemberOf<T, std::optional<E>> member,
                     std::optional<E> (*parse)(std::string_view)) {
  return {std::move(arg), {}, [member, parse](T& out, Reader& r, const Arg& a) {
            std::optional<std::string> word;
            r.read(a, word);
            if (!word) return;
            out.*member = parse(*word);
            if (!(out.*member)) r.invalid_value(a, *word);
          }};
}

/// A subcommand whose options are read into `T`: its about line, its bound arguments in the
/// order help lists them (and in which they are read), and its examples.
template <class T>
struct BoundCommand {
  std::string about;
  std::vector<Bound<T>> args;
  std::vector<std::string> examples = {};

  /// The grammar's record of the subcommand `name`.
  Command command(std::string name) const& { return BoundCommand(*this).command(std::move(name)); }

  /// The same, made of this declaration's own parts.
  Command command(std::string name) && {
    Command c{std::move(name), std::move(about), {}, std::move(examples)};
    c.args.reserve(args.size());
    for (Bound<T>& row : args) c.args.push_back(std::move(row.arg));
    return c;
  }

  /// The options read from `values` (which the caller builds from the command the grammar
  /// declares and the parse result), row by row; fails with the first failure (Reader::error).
  Result<T> read(Values values) const {
    Reader reader(std::move(values));
    T options{};
    for (const Bound<T>& row : args) row.read(options, reader);
    if (std::string error = reader.error(); !error.empty()) return fail(std::move(error));
    return options;
  }
};

}  // namespace ostrel::argparse
