#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "json/kind.hpp"
#include "json/layout.hpp"

namespace ostrel::json {

class ArrayView;
class ObjectView;

/// A JSON text that `parse` has read, with a compact index of where each value starts. Values
/// are read from the text when asked for, so a document costs its text and a few bytes per
/// value. Nodes and views stay valid while the document lives, also when it is moved.
class Document {
 public:
  /// Made by the reader from a text it has checked and indexed.
  explicit Document(std::unique_ptr<const detail::DocumentData> data) noexcept
      : data_(std::move(data)) {}

  /// The text and its index, for the document's nodes.
  const detail::DocumentData* data() const noexcept { return data_.get(); }

 private:
  std::unique_ptr<const detail::DocumentData> data_;
};

/// One value inside a Document: a small handle, cheap to copy. Lookups that do not apply to
/// its kind give nothing.
class Node {
 public:
  /// The document's top-level value.
  Node(const Document& document) noexcept : Node(document.data(), document.data()->tape[0], 0) {}
  /// A node of a temporary document would outlive it.
  Node(const Document&&) = delete;
  /// Made by the document's views: the value at text position `pos`, whose words (if it has
  /// any) start at `word`.
  Node(const detail::DocumentData* data, std::uint32_t pos, std::uint32_t word) noexcept
      : data_(data), pos_(pos), word_(word) {}

  Kind kind() const noexcept;
  bool is_null() const noexcept { return first_byte() == 'n'; }
  bool is_bool() const noexcept { return first_byte() == 't' || first_byte() == 'f'; }
  bool is_string() const noexcept;
  bool is_array() const noexcept { return first_byte() == '['; }
  bool is_object() const noexcept { return first_byte() == '{'; }
  bool is_number() const noexcept;

  std::optional<bool> as_bool() const noexcept;
  /// The integer if it is one and fits the asked type.
  std::optional<std::uint64_t> as_uint64() const noexcept;
  std::optional<std::int64_t> as_int64() const noexcept;
  /// Any number, integers converted (possibly rounded).
  std::optional<double> as_double() const noexcept;
  /// The string's bytes with its escapes decoded; they live as long as the document.
  std::optional<std::string_view> as_string() const noexcept;
  std::optional<ArrayView> as_array() const noexcept;
  std::optional<ObjectView> as_object() const noexcept;

  /// The value of the member named `key` (the last one when the key is repeated); nothing when
  /// absent or when this is not an object.
  std::optional<Node> find(std::string_view key) const noexcept;

  /// Where the value is in its document, for the writer: the document's text and index, the
  /// position of the value's first byte and where its words start (when it has any).
  const detail::DocumentData* document_data() const noexcept { return data_; }
  std::uint32_t position() const noexcept { return pos_; }
  std::uint32_t first_word() const noexcept { return word_; }

 private:
  char first_byte() const noexcept { return data_->at(pos_); }
  std::string_view number_token() const noexcept;

  const detail::DocumentData* data_;
  std::uint32_t pos_;
  std::uint32_t word_;
};

/// A member of an object: its key, unescaped, and its value.
struct Member {
  std::string_view key;
  Node value;
};

/// The elements of an array, in document order.
class ArrayView {
 public:
  class iterator {
   public:
    using value_type = Node;
    using difference_type = std::ptrdiff_t;

    iterator() noexcept = default;
    iterator(const detail::DocumentData* data, std::uint32_t word) noexcept
        : data_(data), word_(word) {}

    Node operator*() const noexcept { return Node(data_, data_->tape[word_], word_); }
    iterator& operator++() noexcept {
      word_ += data_->words_of(word_);
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const noexcept { return word_ == other.word_; }

   private:
    const detail::DocumentData* data_ = nullptr;
    std::uint32_t word_ = 0;
  };

  /// The content words [first, end) of an array.
  ArrayView(const detail::DocumentData* data, std::uint32_t first, std::uint32_t end) noexcept
      : data_(data), first_(first), end_(end) {}

  iterator begin() const noexcept { return iterator(data_, first_); }
  iterator end() const noexcept { return iterator(data_, end_); }
  bool empty() const noexcept { return first_ == end_; }
  /// Counts the elements, stepping over each.
  std::size_t size() const noexcept;

 private:
  const detail::DocumentData* data_;
  std::uint32_t first_;
  std::uint32_t end_;
};

/// The members of an object in document order; a repeated key comes once for each time.
class ObjectView {
 public:
  class iterator {
   public:
    using value_type = Member;
    using difference_type = std::ptrdiff_t;

    iterator() noexcept : member_{{}, Node(nullptr, 0, 0)} {}
    iterator(const detail::DocumentData* data, std::uint32_t word, std::uint32_t end) noexcept;

    const Member& operator*() const noexcept { return member_; }
    const Member* operator->() const noexcept { return &member_; }
    iterator& operator++() noexcept;
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator& other) const noexcept { return word_ == other.word_; }

   private:
    void read_member() noexcept;

    const detail::DocumentData* data_ = nullptr;
    std::uint32_t word_ = 0;
    std::uint32_t end_ = 0;
    std::uint32_t next_ = 0;
    Member member_;
  };

  /// The content words [first, end) of an object.
  ObjectView(const detail::DocumentData* data, std::uint32_t first, std::uint32_t end) noexcept
      : data_(data), first_(first), end_(end) {}

  iterator begin() const noexcept { return iterator(data_, first_, end_); }
  iterator end() const noexcept { return iterator(data_, end_, end_); }
  bool empty() const noexcept { return first_ == end_; }

  /// The value of the last member named `key`.
  std::optional<Node> find(std::string_view key) const noexcept;

 private:
  const detail::DocumentData* data_;
  std::uint32_t first_;
  std::uint32_t end_;
};

/// Sets `order` to the indexes of `keys` (an object's, in document order) in the order in which
/// the program holds and writes its members: by key, bytes compared as unsigned, and only the
/// last member of a repeated key. May throw std::bad_alloc.
void order_keys(std::span<const std::string_view> keys, std::vector<std::uint32_t>& order);

// Member lookups for reading documents: a member of another kind reads as absent.
std::optional<std::string_view> get_string(Node object, std::string_view key) noexcept;
std::optional<ArrayView> get_array(Node object, std::string_view key) noexcept;
std::optional<Node> get_object(Node object, std::string_view key) noexcept;

}  // namespace ostrel::json
