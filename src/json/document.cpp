#include "json/document.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <iterator>
#include <limits>

#include "json/number.hpp"
#include "json/scan.hpp"

namespace ostrel::json {
namespace {

// The value of a number of a document. The reader keeps no number too large for a double, and
// index_fault checks that it kept none; should one be there all the same, it fails loudly in
// builds with assertions and reads as an infinity otherwise.
Number number_of(std::string_view token) noexcept {
  const auto number = read_number(token);
  assert(number && "a document holds only numbers that fit a double");
  if (number) return *number;
  const double infinity = std::numeric_limits<double>::infinity();
  return Number{Kind::floating, 0, 0, token.front() == '-' ? -infinity : infinity};
}

// The first eight bytes of a key as a number that orders as they do, zeros standing in for
// the bytes a shorter key lacks: keys mostly differ there.
std::uint64_t key_prefix(std::string_view key) noexcept {
  if (key.size() >= 8) {
    // load8 puts the first byte lowest; here it goes highest.
    return std::byteswap(detail::load8(&key.front()));
  }
  std::uint64_t prefix = 0;
  for (std::size_t i = 0; i < key.size(); ++i) {
    prefix |= std::uint64_t{static_cast<unsigned char>(key[i])} << (56 - 8 * i);
  }
  return prefix;
}

// A stable sort that needs no memory for the small objects that are the common case.
template <class Iterator, class Less>
void stable_sort_small(Iterator first, Iterator last, Less less) {
  constexpr std::ptrdiff_t insertion_sort_limit = 32;
  if (last - first > insertion_sort_limit) {
    std::stable_sort(first, last, less);
    return;
  }
  for (auto it = first; it != last; ++it) {
    const auto value = *it;
    auto hole = it;
    for (; hole != first && less(value, *std::prev(hole)); --hole) *hole = *std::prev(hole);
    *hole = value;
  }
}

}  // namespace

std::string_view Node::number_token() const noexcept {
  if (!is_number()) return {};
  const std::string_view rest = std::string_view(data_->text).substr(pos_);
  return rest.substr(0, number_length(rest));
}

bool Node::is_string() const noexcept {
  return first_byte() == '"' || first_byte() == detail::kEscapedQuote;
}

bool Node::is_number() const noexcept {
  const char c = first_byte();
  return c == '-' || (c >= '0' && c <= '9');
}

Kind Node::kind() const noexcept {
  switch (first_byte()) {
    case 'n':
      return Kind::null;
    case 't':
    case 'f':
      return Kind::boolean;
    case '[':
      return Kind::array;
    case '{':
      return Kind::object;
    case '"':
    case detail::kEscapedQuote:
      return Kind::string;
    default:
      return number_of(number_token()).kind;
  }
}

std::optional<bool> Node::as_bool() const noexcept {
  if (!is_bool()) return std::nullopt;
  return first_byte() == 't';
}

std::optional<std::uint64_t> Node::as_uint64() const noexcept {
  if (!is_number()) return std::nullopt;
  const Number number = number_of(number_token());
  if (number.kind != Kind::unsigned_integer) return std::nullopt;
  return number.unsigned_value;
}

std::optional<std::int64_t> Node::as_int64() const noexcept {
  if (!is_number()) return std::nullopt;
  const Number number = number_of(number_token());
  if (number.kind == Kind::signed_integer) return number.signed_value;
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (number.kind == Kind::unsigned_integer && number.unsigned_value <= max) {
    return static_cast<std::int64_t>(number.unsigned_value);
  }
  return std::nullopt;
}

std::optional<double> Node::as_double() const noexcept {
  if (!is_number()) return std::nullopt;
  const Number number = number_of(number_token());
  switch (number.kind) {
    case Kind::unsigned_integer:
      return static_cast<double>(number.unsigned_value);
    case Kind::signed_integer:
      return static_cast<double>(number.signed_value);
    default:
      return number.floating_value;
  }
}

std::optional<std::string_view> Node::as_string() const noexcept {
  if (!is_string()) return std::nullopt;
  return data_->string_at(pos_, word_);
}

std::optional<ArrayView> Node::as_array() const noexcept {
  if (!is_array()) return std::nullopt;
  return ArrayView(data_, word_ + 2, word_ + 2 + data_->tape[word_ + 1]);
}

std::optional<ObjectView> Node::as_object() const noexcept {
  if (!is_object()) return std::nullopt;
  return ObjectView(data_, word_ + 2, word_ + 2 + data_->tape[word_ + 1]);
}

std::optional<Node> Node::find(std::string_view key) const noexcept {
  const auto object = as_object();
  return object ? object->find(key) : std::nullopt;
}

std::size_t ArrayView::size() const noexcept {
  return static_cast<std::size_t>(std::distance(begin(), end()));
}

ObjectView::iterator::iterator(const detail::DocumentData* data, std::uint32_t word,
                               std::uint32_t end) noexcept
    : data_(data), word_(word), end_(end), member_{{}, Node(data, 0, 0)} {
  read_member();
}

ObjectView::iterator& ObjectView::iterator::operator++() noexcept {
  word_ = next_;
  read_member();
  return *this;
}

// Reads the key at word_, finds the value after it in the text and where the next member's
// words start.
void ObjectView::iterator::read_member() noexcept {
  if (word_ >= end_) return;
  const std::uint32_t key_pos = data_->tape[word_];
  const std::uint32_t key_end = data_->string_end(key_pos);
  member_.key = data_->string_at(key_pos, word_, key_end);
  const std::uint32_t value_pos = data_->value_after_key(key_end);
  const std::uint32_t value_word = word_ + data_->words_of(word_);
  member_.value = Node(data_, value_pos, value_word);
  next_ = value_word + (data_->has_member_words(value_pos) ? data_->words_of(value_word) : 0);
}

std::optional<Node> ObjectView::find(std::string_view key) const noexcept {
  std::optional<Node> found;
  for (const Member& member : *this) {
    if (member.key == key) found = member.value;
  }
  return found;
}

void order_keys(std::span<const std::string_view> keys, std::vector<std::uint32_t>& order) {
  // Each key's index sorted along with its prefix: most comparisons need nothing else.
  struct Entry {
    std::uint64_t prefix;
    std::uint32_t index;
  };
  constexpr std::size_t few = 32;
  std::array<Entry, few> few_entries;
  std::vector<Entry> many_entries;
  Entry* entries = few_entries.data();
  if (keys.size() > few) {
    many_entries.resize(keys.size());
    entries = many_entries.data();
  }
  const auto count = static_cast<std::uint32_t>(keys.size());
  for (std::uint32_t i = 0; i < count; ++i) entries[i] = {key_prefix(keys[i]), i};
  const auto before = [keys](const Entry& a, const Entry& b) {
    return a.prefix != b.prefix ? a.prefix < b.prefix : keys[a.index] < keys[b.index];
  };
  stable_sort_small(entries, entries + count, before);
  // Of each run of equal keys, keep the last: it came last in the document.
  order.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    const bool repeated = i + 1 < count && entries[i].prefix == entries[i + 1].prefix &&
                          keys[entries[i].index] == keys[entries[i + 1].index];
    if (!repeated) order.push_back(entries[i].index);
  }
}

std::optional<std::string_view> get_string(Node object, std::string_view key) noexcept {
  const auto member = object.find(key);
  return member ? member->as_string() : std::nullopt;
}

std::optional<ArrayView> get_array(Node object, std::string_view key) noexcept {
  const auto member = object.find(key);
  return member ? member->as_array() : std::nullopt;
}

std::optional<Node> get_object(Node object, std::string_view key) noexcept {
  const auto member = object.find(key);
  return member && member->is_object() ? member : std::nullopt;
}

}  // namespace ostrel::json
