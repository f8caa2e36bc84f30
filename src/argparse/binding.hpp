#pragma once

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "argparse/grammar.hpp"
#include "argparse/parser.hpp"
#include "util/result.hpp"

// Arguments bound to the members of an options struct. A row is made from the member it fills,
// and the member's type says what kind of argument it is; one list of rows serves both the
// grammar (each row's `Arg`) and the reading of a parse result into the struct, so that an
// argument is declared once, next to the member it fills, and a row that cannot fill its member
// does not compile.
namespace ostrel::argparse {

/// The values one argument received, in command-line order; none when it was not given.
using RowValues = std::span<const std::string>;

/// The kind of argument a member of type `M` makes, and how its values fill the member (`fill`
/// is false when a required value is missing). A member of any other type makes no row.
template <class M>
struct RowKind {
  static constexpr bool known = false;
};

/// A flag, false when absent.
template <>
struct RowKind<bool> {
  static constexpr bool known = true;
  static constexpr ValueType type = ValueType::Flag;
  static constexpr bool required = false;
  static constexpr bool repeatable = false;
  static bool fill(RowValues values, bool& out);
};

/// Required text.
template <>
struct RowKind<std::string> {
  static constexpr bool known = true;
  static constexpr ValueType type = ValueType::Text;
  static constexpr bool required = true;
  static constexpr bool repeatable = false;
  static bool fill(RowValues values, std::string& out);
};

/// Text, absent when not given.
template <>
struct RowKind<std::optional<std::string>> {
  static constexpr bool known = true;
  static constexpr ValueType type = ValueType::Text;
  static constexpr bool required = false;
  static constexpr bool repeatable = false;
  static bool fill(RowValues values, std::optional<std::string>& out);
};

/// A required path (or one with a default, which is never absent).
template <>
struct RowKind<std::filesystem::path> {
  static constexpr bool known = true;
  static constexpr ValueType type = ValueType::Path;
  static constexpr bool required = true;
  static constexpr bool repeatable = false;
  static bool fill(RowValues values, std::filesystem::path& out);
};

/// A path, absent when not given.
template <>
struct RowKind<std::optional<std::filesystem::path>> {
  static constexpr bool known = true;
  static constexpr ValueType type = ValueType::Path;
  static constexpr bool required = false;
  static constexpr bool repeatable = false;
  static bool fill(RowValues values, std::optional<std::filesystem::path>& out);
};

/// A repeatable path: every value, in order.
template <>
struct RowKind<std::vector<std::filesystem::path>> {
  static constexpr bool known = true;
  static constexpr ValueType type = ValueType::Path;
  static constexpr bool required = false;
  static constexpr bool repeatable = true;
  static bool fill(RowValues values, std::vector<std::filesystem::path>& out);
};

/// A member type that some row kind fills.
template <class M>
concept Bindable = RowKind<M>::known;

/// A member type that always holds a value: required text or a required path (which a default
/// makes never absent).
template <class M>
concept AlwaysHeld = Bindable<M> && RowKind<M>::required;

/// A member type that a positional argument fills: required text or a required path.
template <class M>
concept PositionalMember = std::same_as<M, std::string> || std::same_as<M, std::filesystem::path>;

/// A member type whose row takes paths.
template <class M>
concept PathMember = Bindable<M> && RowKind<M>::type == ValueType::Path;

template <class M>
inline constexpr bool kIsOptional = false;
template <class V>
inline constexpr bool kIsOptional<std::optional<V>> = true;

/// A conversion `P` of a choice's word into a member of type `M`: an optional value of the
/// program's own type, nothing for a word it refuses.
template <class P, class M>
concept ChoiceParser = kIsOptional<M> && std::same_as<std::invoke_result_t<P, std::string_view>, M>;

/// "the following required argument was not provided: {id}"
std::string missing_argument(const Arg& arg);

/// "invalid value '{word}' for '{id}'": for a value that passed the grammar but that the
/// program's own conversion refuses.
std::string invalid_value(const Arg& arg, std::string_view word);

/// One argument of a command whose options are read into `T`: what the grammar declares, and how
/// its values fill the member it was made from.
template <class T>
struct Bound {
  Arg arg;
  std::function<Status(T&, RowValues, const Arg&)> fill;
};

/// A row made from a member of type `M` of `T`, before it joins its command's list (as a
/// Bound<T>): it takes the settings that only some kinds of member allow.
template <class T, class M>
class Row {
 public:
  explicit Row(Bound<T> bound) : bound_(std::move(bound)) {}

  /// Gives the argument `value` when it is absent, so that it is never missing: only for a
  /// member that always holds a value (required text or a path).
  template <AlwaysHeld Member = M>
  Row defaulting_to(std::string_view value) && {
    static_assert(std::same_as<Member, M>);
    bound_.arg.default_value = std::string(value);
    bound_.arg.required = false;
    return std::move(*this);
  }

  /// Says that the path names a folder, which shells then complete alone.
  template <PathMember Member = M>
  Row naming_a_folder() && {
    static_assert(std::same_as<Member, M>);
    bound_.arg.directory = true;
    return std::move(*this);
  }

  operator Bound<T>() && { return std::move(bound_); }

 private:
  Bound<T> bound_;
};

/// The grammar's record of an argument whose kind a member of type `M` says; its id, the name
/// messages give it, is the long name with '_' for '-' (or for a positional one, the
/// placeholder in lower case).
template <class M>
Arg arg_for(std::string_view long_name, std::string_view placeholder, std::string_view help) {
  Arg a;
  a.long_name = long_name;
  a.placeholder = placeholder;
  a.type = RowKind<M>::type;
  a.required = RowKind<M>::required;
  a.repeatable = RowKind<M>::repeatable;
  a.help = help;
  a.id = long_name.empty() ? placeholder : long_name;
  for (char& c : a.id) {
    if (c == '-') c = '_';
    if (long_name.empty() && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return a;
}

/// A pointer to a member of type M of T (a name, so that the declarator reads alike to every
/// release of clang-format).
template <class T, class M>
using MemberOf = M T::*;

/// The row of `member` as the option --`long_name`, of the kind the member's type says
/// (RowKind); `placeholder` is empty for a flag.
template <class T, Bindable M>
Row<T, M> option(MemberOf<T, M> member, std::string_view long_name, std::string_view placeholder,
                 std::string_view help = "") {
  return Row<T, M>(Bound<T>{arg_for<M>(long_name, placeholder, help),
                            [member](T& out, RowValues values, const Arg& a) -> Status {
                              if (RowKind<M>::fill(values, out.*member)) return {};
                              return fail(missing_argument(a));
                            }});
}

/// The row of `member` as a positional argument, shown as <`placeholder`>.
template <class T, PositionalMember M>
Row<T, M> positional(MemberOf<T, M> member, std::string_view placeholder,
                     std::string_view help = "") {
  return option(member, "", placeholder, help);
}

/// The row of an optional `member` of the program's own type as the option --`long_name`, which
/// takes one of `words`, converted by `parse`; a word that `parse` refuses is an invalid value.
template <class T, class M, ChoiceParser<M> P>
Row<T, M> choice(MemberOf<T, M> member, std::string_view long_name, std::string_view placeholder,
                 std::span<const std::string_view> words, P parse, std::string_view help = "") {
  Arg a = arg_for<std::optional<std::string>>(long_name, placeholder, help);
  a.type = ValueType::Choice;
  for (std::string_view word : words) a.choices.emplace_back(word);
  return Row<T, M>(
      Bound<T>{std::move(a), [member, parse](T& out, RowValues values, const Arg& arg) -> Status {
                 std::optional<std::string> word;
                 RowKind<std::optional<std::string>>::fill(values, word);
                 if (!word) return {};
                 out.*member = parse(*word);
                 if (!(out.*member)) return fail(invalid_value(arg, *word));
                 return {};
               }});
}

/// A subcommand whose options are read into `T`: its about line, its rows in the order help
/// lists them (and in which they are read), and its examples.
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

  /// The options that `matches`, a parse of this command, gives, row by row (each row's values
  /// are at its position); fails with the first row that has no value it needs.
  Result<T> read(const Matches& matches) const {
    T options{};
    for (std::size_t i = 0; i < args.size(); ++i) {
      const RowValues values =
          i < matches.values.size() ? RowValues(matches.values[i]) : RowValues();
      if (Status filled = args[i].fill(options, values, args[i].arg); !filled) {
        return fail(filled.error());
      }
    }
    return options;
  }
};

}  // namespace ostrel::argparse
