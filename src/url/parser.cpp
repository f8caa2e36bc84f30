// The WHATWG URL Standard's basic URL parser, without the state override its setters use.
//
// The input is walked byte by byte. Every character with a meaning to the parser is ASCII, and
// each percent-encode set holds every byte from 0x80 up, so encoding UTF-8 a byte at a time gives
// the same text as encoding whole code points; the host parser gets the raw bytes.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "url/failure.hpp"
#include "url/host.hpp"
#include "url/percent_encode.hpp"
#include "url/url.hpp"
#include "util/result.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

namespace ostrel::url {
namespace {

// Names the step the parser is in; run_state() maps each value to one method. A step reads the
// byte under the pointer, may change state_, and leaves moving on to run(). Stepping the pointer
// back by one makes the next state see the same byte again.
enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

// Marks the position after the last byte. c() returns input bytes as 0 to 255, so none of them can
// equal it.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); }

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The pair must be the whole text or be followed by a separator: "C:/x" and "C|" match, "C:x" does
// not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  return s.size() == 2 || std::string_view("/\\?#").find(s[2]) != std::string_view::npos;
}

// The segment arrives already encoded, but the path set leaves '%' alone, so "%2E" gets here as
// written.
bool is_single_dot_segment(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") ||
         ascii_iequals(s, "%2e%2e");
}

// Drops leading and trailing C0 controls and spaces, removes every tab and newline, and
// replaces malformed UTF-8.
std::string clean_input(std::string_view input) {
  // The cast matters where char is signed: bytes from 0x80 up would be negative and get trimmed as
  // controls.
  auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
  while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  std::string out;
  out.reserve(input.size());
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') out += c;
  }
  return utf8::to_lossy(out);
}

}  // namespace

// Holds one parse: the cleaned input, a position in it, the current state and the Url being built.
// The states write into url_ directly, so a failure leaves it half filled and run() returns the
// error instead.
class Parser {
 public:
  Parser(std::string_view input, const Url* base) : input_(clean_input(input)), base_(base) {}

  std::expected<Url, ParseFailure> run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (;; ++pointer_) {
      if (Status step = run_state(); !step) {
        return std::unexpected(ParseFailure{failure_reason_, std::move(step.error())});
      }
      if (pointer_ >= size) break;
    }
    return std::move(url_);
  }

 private:
  int c() const {
    if (pointer_ < 0 || pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) return kEof;
    return static_cast<unsigned char>(input_[pointer_]);
  }

  // The input after c.
  std::string_view remaining() const {
    // At the end of input this offset passes size() and substr throws, which is why
    // remaining_starts_with() tests c() first.
    return std::string_view(input_).substr(static_cast<std::size_t>(pointer_) + 1);
  }

  // The input from c on.
  std::string_view from_pointer() const {
    // Also valid at the end of input, where the view is empty; file_slash_state() relies on that.
    return std::string_view(input_).substr(static_cast<std::size_t>(pointer_));
  }

  bool remaining_starts_with(char ch) const {
    return c() != kEof && !remaining().empty() && remaining().front() == ch;
  }

  // c ends a host, port or path segment: EOF, '/', '?', '#', and '\' in special URLs.
  bool at_component_end() const {
    int ch = c();
    return ch == kEof || ch == '/' || ch == '?' || ch == '#' || (special_ && ch == '\\');
  }

  bool base_is_file() const { return base_ != nullptr && base_->scheme_ == "file"; }

  // The only writer of scheme_ and special_, which keeps the two in step. special_ decides whether
  // '\' acts as a slash, how the host is parsed and which query set applies.
  void set_scheme(std::string scheme) {
    url_.scheme_ = std::move(scheme);
    special_ = is_special_scheme(url_.scheme_);
  }

  void append_encoded_c(std::string& out, EncodeSet set) const {
    const char ch = static_cast<char>(c());
    append_percent_encoded(out, std::string_view(&ch, 1), set);
  }

  // Needs a base: the relative states that call this are entered only when base_ is not null.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  void shorten_path() {
    auto& path = url_.path_segments_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  // Engages query_ before the state changes, because query_state() dereferences it untested. A
  // query copied from the base is replaced.
  void begin_query() {
    url_.query_ = std::string();
    state_ = State::kQuery;
  }

  void begin_fragment() {
    url_.fragment_ = std::string();
    state_ = State::kFragment;
  }

  Status run_state() {
    switch (state_) {
      case State::kSchemeStart:
        return scheme_start_state();
      case State::kScheme:
        return scheme_state();
      case State::kNoScheme:
        return no_scheme_state();
      case State::kSpecialRelativeOrAuthority:
        return special_relative_or_authority_state();
      case State::kPathOrAuthority:
        return path_or_authority_state();
      case State::kRelative:
        return relative_state();
      case State::kRelativeSlash:
        return relative_slash_state();
      case State::kSpecialAuthoritySlashes:
        return special_authority_slashes_state();
      case State::kSpecialAuthorityIgnoreSlashes:
        return special_authority_ignore_slashes_state();
      case State::kAuthority:
        return authority_state();
      case State::kHost:
        return host_state();
      case State::kPort:
        return port_state();
      case State::kFile:
        return file_state();
      case State::kFileSlash:
        return file_slash_state();
      case State::kFileHost:
        return file_host_state();
      case State::kPathStart:
        return path_start_state();
      case State::kPath:
        return path_state();
      case State::kOpaquePath:
        return opaque_path_state();
      case State::kQuery:
        return query_state();
      case State::kFragment:
        return fragment_state();
    }
    return {};
  }

  Status scheme_start_state() {
    if (is_alpha(c())) {
      buffer_ += to_lower(c());
      state_ = State::kScheme;
    } else {
      state_ = State::kNoScheme;
      --pointer_;
    }
    return {};
  }

  // Collects the scheme up to ':', then chooses by scheme, base and next byte. With an https base
  // "https:x" is relative; without one, x becomes the host. "mailto:x" has no '/' after the colon
  // and gets an opaque path.
  Status scheme_state() {
    const int ch = c();
    if (is_alpha(ch) || is_digit(ch) || ch == '+' || ch == '-' || ch == '.') {
      buffer_ += to_lower(ch);
    } else if (ch == ':') {
      set_scheme(std::exchange(buffer_, std::string()));
      // "file" is itself special, so it has to be tested before the two special branches.
      if (url_.scheme_ == "file") {
        state_ = State::kFile;
      } else if (special_ && base_ != nullptr && base_->scheme_ == url_.scheme_) {
        state_ = State::kSpecialRelativeOrAuthority;
      } else if (special_) {
        state_ = State::kSpecialAuthoritySlashes;
      } else if (remaining_starts_with('/')) {
        state_ = State::kPathOrAuthority;
        ++pointer_;
      } else {
        url_.opaque_path_ = std::string();
        state_ = State::kOpaquePath;
      }
    } else {
      // Not a scheme after all: read the input again as a relative URL.
      buffer_.clear();
      state_ = State::kNoScheme;
      // The loop's increment turns this into 0, the first byte.
      pointer_ = -1;
    }
    return {};
  }

  // An opaque base has no segments to resolve against, so only a fragment can be added: "#f"
  // against "mailto:x" gives "mailto:x#f".
  Status no_scheme_state() {
    if (base_ == nullptr) return fail(std::string(failure::kNoBase));
    if (base_->has_opaque_path()) {
      if (c() != '#') return fail(std::string(failure::kOpaqueBase));
      set_scheme(base_->scheme_);
      url_.opaque_path_ = base_->opaque_path_;
      url_.query_ = base_->query_;
      begin_fragment();
    } else {
      state_ = base_is_file() ? State::kFile : State::kRelative;
      --pointer_;
    }
    return {};
  }

  Status special_relative_or_authority_state() {
    if (c() == '/' && remaining_starts_with('/')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      ++pointer_;
    } else {
      state_ = State::kRelative;
      --pointer_;
    }
    return {};
  }

  // The first '/' is already behind the pointer. A second one opens an authority; otherwise the
  // byte is given back as the start of the first segment.
  Status path_or_authority_state() {
    if (c() == '/') {
      state_ = State::kAuthority;
    } else {
      state_ = State::kPath;
      --pointer_;
    }
    return {};
  }

  Status relative_state() {
    set_scheme(base_->scheme_);
    const int ch = c();
    if (ch == '/' || (special_ && ch == '\\')) {
      state_ = State::kRelativeSlash;
      return {};
    }
    copy_authority_from_base();
    url_.path_segments_ = base_->path_segments_;
    url_.query_ = base_->query_;
    if (ch == '?') {
      begin_query();
    } else if (ch == '#') {
      begin_fragment();
    } else if (ch != kEof) {
      url_.query_.reset();
      shorten_path();
      state_ = State::kPath;
      --pointer_;
    }
    return {};
  }

  Status relative_slash_state() {
    const int ch = c();
    if (special_ && (ch == '/' || ch == '\\')) {
      state_ = State::kSpecialAuthorityIgnoreSlashes;
    } else if (ch == '/') {
      state_ = State::kAuthority;
    } else {
      copy_authority_from_base();
      state_ = State::kPath;
      --pointer_;
    }
    return {};
  }

  Status special_authority_slashes_state() {
    state_ = State::kSpecialAuthorityIgnoreSlashes;
    if (c() == '/' && remaining_starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return {};
  }

  Status special_authority_ignore_slashes_state() {
    if (c() != '/' && c() != '\\') {
      state_ = State::kAuthority;
      --pointer_;
    }
    return {};
  }

  // Buffers raw bytes until it is known whether they are userinfo or host. For "a@b:c@h" the first
  // '@' makes the username "a"; at the second the buffer is "%40b:c", so the username becomes
  // "a%40b" and the password "c".
  Status authority_state() {
    if (c() == '@') {
      // Everything before the last '@' is userinfo; an earlier '@' belongs to it.
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (char ch : buffer_) {
        if (ch == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        std::string& target = password_token_seen_ ? url_.password_ : url_.username_;
        append_percent_encoded(target, std::string_view(&ch, 1), EncodeSet::kUserinfo);
      }
      // From here the buffer holds just the raw bytes after this '@'. The rewind below depends on
      // it: that size, plus one for the loop's increment, leads back to the host's first byte.
      buffer_.clear();
    } else if (at_component_end()) {
      if (at_sign_seen_ && buffer_.empty()) return fail(std::string(failure::kEmptyHost));
      // Read the host from where the userinfo ended.
      pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
      buffer_.clear();
      state_ = State::kHost;
    } else {
      buffer_ += static_cast<char>(c());
    }
    return {};
  }

  // Parses the host and empties the buffer for the port or path. No other step changes
  // failure_reason_, so other failures carry kInvalid.
  Status set_host_from_buffer() {
    auto host = parse_host(buffer_, special_);
    if (!host) {
      failure_reason_ = host.error().reason;
      return fail(std::move(host.error().text));
    }
    url_.host_ = std::move(*host);
    buffer_.clear();
    return {};
  }

  // A ':' ends the host only outside brackets, so "[::1]:80" splits into "[::1]" and port 80.
  Status host_state() {
    if (c() == ':' && !inside_brackets_) {
      if (buffer_.empty()) return fail(std::string(failure::kEmptyHost));
      state_ = State::kPort;
      return set_host_from_buffer();
    }
    if (at_component_end()) {
      // Gives the delimiter back so that path_start_state() can tell '/', '?' and '#' apart.
      --pointer_;
      if (special_ && buffer_.empty()) return fail(std::string(failure::kEmptyHost));
      state_ = State::kPathStart;
      return set_host_from_buffer();
    }
    if (c() == '[') inside_brackets_ = true;
    if (c() == ']') inside_brackets_ = false;
    buffer_ += static_cast<char>(c());
    return {};
  }

  Status port_state() {
    if (is_digit(c())) {
      buffer_ += static_cast<char>(c());
      return {};
    }
    if (!at_component_end()) return fail(std::string(failure::kInvalidPort));
    if (!buffer_.empty()) {
      long port = 0;
      for (char digit : buffer_) {
        port = port * 10 + (digit - '0');
        // Testing after each digit keeps port at 655359 or less, so a long run of digits cannot
        // overflow it.
        if (port > 0xFFFF) return fail(std::string(failure::kInvalidPort));
      }
      if (port == default_port(url_.scheme_)) {
        url_.port_.reset();
      } else {
        url_.port_ = static_cast<std::uint16_t>(port);
      }
      buffer_.clear();
    }
    state_ = State::kPathStart;
    --pointer_;
    return {};
  }

  Status file_state() {
    set_scheme("file");
    url_.host_ = std::string();
    const int ch = c();
    if (ch == '/' || ch == '\\') {
      state_ = State::kFileSlash;
      return {};
    }
    if (!base_is_file()) {
      state_ = State::kPath;
      --pointer_;
      return {};
    }
    url_.host_ = base_->host_;
    url_.path_segments_ = base_->path_segments_;
    url_.query_ = base_->query_;
    if (ch == '?') {
      begin_query();
    } else if (ch == '#') {
      begin_fragment();
    } else if (ch != kEof) {
      url_.query_.reset();
      if (starts_with_windows_drive_letter(from_pointer())) {
        // A drive letter starts a new absolute path rather than one relative to the base.
        url_.path_segments_.clear();
      } else {
        shorten_path();
      }
      state_ = State::kPath;
      --pointer_;
    }
    return {};
  }

  Status file_slash_state() {
    if (c() == '/' || c() == '\\') {
      state_ = State::kFileHost;
      return {};
    }
    if (base_is_file()) {
      url_.host_ = base_->host_;
      const auto& base_path = base_->path_segments_;
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_path.empty() &&
          is_normalized_windows_drive_letter(base_path[0])) {
        // "/x" against "file:///C:/y" stays on drive C:.
        url_.path_segments_.push_back(base_path[0]);
      }
    }
    state_ = State::kPath;
    --pointer_;
    return {};
  }

  // Collects the host without host_state(), so ':' is not taken as a port separator and "C:" can
  // be recognised as a drive letter.
  Status file_host_state() {
    const int ch = c();
    if (!(ch == kEof || ch == '/' || ch == '\\' || ch == '?' || ch == '#')) {
      buffer_ += static_cast<char>(ch);
      return {};
    }
    --pointer_;
    if (is_windows_drive_letter(buffer_)) {
      // "file://C:/x": the drive letter is the first path segment, kept in the buffer.
      state_ = State::kPath;
      return {};
    }
    state_ = State::kPathStart;
    if (buffer_.empty()) {
      url_.host_ = std::string();
      return {};
    }
    if (Status host = set_host_from_buffer(); !host) return host;
    if (url_.host_ == "localhost") url_.host_ = std::string();
    return {};
  }

  Status path_start_state() {
    const int ch = c();
    if (special_) {
      state_ = State::kPath;
      if (ch != '/' && ch != '\\') --pointer_;
    } else if (ch == '?') {
      begin_query();
    } else if (ch == '#') {
      begin_fragment();
    } else if (ch != kEof) {
      state_ = State::kPath;
      if (ch != '/') --pointer_;
    }
    return {};
  }

  // Builds one encoded segment and stores it at the next delimiter. Dot segments are not stored,
  // but one that ends the path adds an empty segment to keep the trailing slash: "/a/b/.." gives
  // "/a/", "/a/b/../c" gives "/a/c".
  Status path_state() {
    if (!at_component_end()) {
      append_encoded_c(buffer_, EncodeSet::kPath);
      return {};
    }
    const int ch = c();
    const bool at_slash = ch == '/' || (special_ && ch == '\\');
    auto& path = url_.path_segments_;
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      if (!at_slash) path.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!at_slash) path.emplace_back();
    } else {
      // Only a first segment counts as a drive letter. "C|" becomes "C:" because shorten_path()
      // protects just that form.
      if (url_.scheme_ == "file" && path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      path.push_back(buffer_);
    }
    buffer_.clear();
    if (ch == '?') begin_query();
    if (ch == '#') begin_fragment();
    return {};
  }

  Status opaque_path_state() {
    const int ch = c();
    if (ch == '?') {
      begin_query();
    } else if (ch == '#') {
      begin_fragment();
    } else if (ch == ' ') {
      // A space right before the query or fragment is encoded so that it is not trimmed away
      // when the href is parsed again.
      const bool before_query_or_fragment =
          remaining_starts_with('?') || remaining_starts_with('#');
      *url_.opaque_path_ += before_query_or_fragment ? "%20" : " ";
    } else if (ch != kEof) {
      append_encoded_c(*url_.opaque_path_, EncodeSet::kC0Control);
    }
    return {};
  }

  Status query_state() {
    const int ch = c();
    if (ch == '#') {
      begin_fragment();
    } else if (ch != kEof) {
      // The special set adds the apostrophe: "?a'b" is stored as "a%27b" for http and unchanged
      // for "foo:".
      append_encoded_c(*url_.query_, special_ ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
    }
    return {};
  }

  // No byte leads out of this state, so a second '#' is part of the fragment.
  Status fragment_state() {
    if (c() != kEof) append_encoded_c(*url_.fragment_, EncodeSet::kFragment);
    return {};
  }

  const std::string input_;
  // Null without a base. It is borrowed, so the base must outlive the parse.
  const Url* const base_;
  Url url_;
  State state_ = State::kSchemeStart;
  // Signed because stepping back from the first byte gives -1.
  std::ptrdiff_t pointer_ = 0;
  // Holds in turn the scheme, raw authority bytes, host, port digits and an encoded path segment.
  // Each use leaves it empty for the next, except that file_host_state() hands a drive letter on
  // to path_state().
  std::string buffer_;
  bool special_ = false;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  // Stays set across '@' signs: in "a:b@c:d@h" the second ':' is encoded, giving the password
  // "b%40c%3Ad".
  bool password_token_seen_ = false;
  FailureReason failure_reason_ = FailureReason::kInvalid;  // of the step that failed
};

std::expected<Url, ParseFailure> parse(std::string_view input, const Url* base) {
  return Parser(input, base).run();
}

}  // namespace ostrel::url
