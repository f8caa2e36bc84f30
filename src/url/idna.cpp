#include "url/idna.hpp"

#include <idn2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "url/punycode.hpp"
#include "util/shared_library.hpp"
#include "util/text.hpp"
#include "util/utf8.hpp"

// libidn2's UTS #46 mode maps with the UTS #46 table, but then also applies IDNA2008's rules
// and tables, which reject some of what UTS #46 accepts: symbols such as "☃", code points its
// IDNA2008 tables do not know yet, CONTEXTO code points, labels over 63 and domains over 253
// bytes, and hyphens where CheckHyphens (off for URLs) would object.
//
// After one of those rejections the domain is converted again label by label. An ASCII label is
// only lower-cased. Any other label goes to libidn2 again, and if it is rejected in the same way,
// it is converted with transitional processing: libidn2 then checks it against the UTS #46 table
// alone, and as transitional and non-transitional processing differ only for the four deviation
// characters, a label holding one of those is refused. The result is refused as well if it is a
// bidi domain name, since CheckBidi looks at all labels together; ZWJ and ZWNJ are deviation
// characters, so CheckJoiners never depends on the fallback either.

namespace ostrel::url {
namespace {

std::string ascii_lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool starts_with_ace_prefix(std::string_view label) {
  return label.size() >= 4 && ascii_lowercase(label.substr(0, 4)) == "xn--";
}

struct Idn2Result {
  int rc = IDN2_OK;
  std::string output;
};

// libidn2 is opened on first use: only hosts that are not plain ASCII need it.
struct Idn2 {
  SharedLibrary library{kIdn2LibraryName};
  decltype(&idn2_lookup_u8) lookup_u8 = nullptr;
  decltype(&idn2_free) free = nullptr;

  Idn2() {
    library.bind("idn2_lookup_u8", lookup_u8);
    library.bind("idn2_free", free);
  }
};

const Idn2& idn2() {
  static const Idn2 library;
  return library;
}

Idn2Result run_idn2(std::string_view text, int flags) {
  const Idn2& idn2_library = idn2();
  if (idn2_library.library.failure()) return {IDN2_ICONV_FAIL, ""};
  struct Free {
    decltype(&idn2_free) release;
    void operator()(uint8_t* p) const { release(p); }
  };
  const std::string input(text);  // libidn2 wants a NUL-terminated string
  uint8_t* raw = nullptr;
  Idn2Result result;
  result.rc = idn2_library.lookup_u8(reinterpret_cast<const uint8_t*>(input.c_str()), &raw, flags);
  std::unique_ptr<uint8_t, Free> output(raw, Free{idn2_library.free});
  if (result.rc == IDN2_OK && output != nullptr) {
    result.output = reinterpret_cast<const char*>(output.get());
  } else if (result.rc == IDN2_OK) {
    result.rc = IDN2_MALLOC;
  }
  return result;
}

// Rejections made by IDNA2008 rules (and tables) that UTS #46 does not have.
bool is_idna2008_only_rejection(int rc) {
  return rc == IDN2_DISALLOWED || rc == IDN2_UNASSIGNED || rc == IDN2_CONTEXTO ||
         rc == IDN2_CONTEXTO_NO_RULE || rc == IDN2_TOO_BIG_LABEL || rc == IDN2_TOO_BIG_DOMAIN;
}

// Hyphen rules (no "--" in the 3rd and 4th position, none first or last): libidn2 applies them to
// every label, but URL hosts are converted with CheckHyphens off. Converting label by label keeps
// them away from ASCII labels at least.
bool is_hyphen_rejection(int rc) { return rc == IDN2_2HYPHEN || rc == IDN2_HYPHEN_STARTEND; }

// Splits on '.' and on the three other full stops UTS #46 maps to it.
std::vector<std::string_view> split_labels(std::string_view domain) {
  static constexpr std::string_view kWideStops[] = {"\xE3\x80\x82", "\xEF\xBC\x8E", "\xEF\xBD\xA1"};
  std::vector<std::string_view> labels;
  std::size_t start = 0;
  for (std::size_t i = 0; i < domain.size();) {
    std::size_t stop_length = domain[i] == '.' ? 1 : 0;
    for (std::string_view stop : kWideStops) {
      if (domain.substr(i, stop.size()) == stop) stop_length = stop.size();
    }
    if (stop_length == 0) {
      ++i;
      continue;
    }
    labels.push_back(domain.substr(start, i - start));
    i += stop_length;
    start = i;
  }
  labels.push_back(domain.substr(start));
  return labels;
}

// The code points of a label, with an "xn--" label decoded (nothing if its Punycode is bad).
std::optional<std::u32string> label_code_points(std::string_view label) {
  if (starts_with_ace_prefix(label) && is_ascii(label)) return punycode_decode(label.substr(4));
  return utf8::code_points(label);
}

bool is_deviation_character(char32_t cp) {
  return cp == 0x00DF || cp == 0x03C2 || cp == 0x200C || cp == 0x200D;
}

// Code points of right-to-left scripts (bidi classes R and AL) and Arabic digits (AN), by block.
bool is_right_to_left(char32_t cp) {
  return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) ||
         (cp >= 0xFE70 && cp <= 0xFEFF) || (cp >= 0x10800 && cp <= 0x10FFF) ||
         (cp >= 0x1E800 && cp <= 0x1EFFF);
}

template <class Predicate>
bool any_code_point(std::string_view label, Predicate predicate) {
  std::optional<std::u32string> code_points = label_code_points(label);
  if (!code_points) return true;  // unreadable: treat as matching, i.e. refuse
  for (char32_t cp : *code_points) {
    if (predicate(cp)) return true;
  }
  return false;
}

std::optional<std::string> label_to_ascii(std::string_view label) {
  if (is_ascii(label) && !starts_with_ace_prefix(label)) return ascii_lowercase(label);
  Idn2Result result = run_idn2(label, IDN2_NONTRANSITIONAL);
  if (result.rc == IDN2_OK) return std::move(result.output);
  if (!is_idna2008_only_rejection(result.rc)) return std::nullopt;
  if (any_code_point(label, is_deviation_character)) return std::nullopt;
  result = run_idn2(label, IDN2_TRANSITIONAL);
  if (result.rc != IDN2_OK) return std::nullopt;
  for (std::string_view output_label : split_labels(result.output)) {
    // A label spelled in full-width letters can turn into an "xn--" label only now.
    if (any_code_point(output_label, is_deviation_character)) return std::nullopt;
  }
  return std::move(result.output);
}

std::optional<std::string> to_ascii_label_by_label(std::string_view domain) {
  std::string out;
  bool first = true;
  for (std::string_view label : split_labels(domain)) {
    std::optional<std::string> ascii = label_to_ascii(label);
    if (!ascii) return std::nullopt;
    if (!first) out += '.';
    out += *ascii;
    first = false;
  }
  for (std::string_view label : split_labels(out)) {
    if (any_code_point(label, is_right_to_left)) return std::nullopt;
  }
  return out;
}

}  // namespace

std::expected<std::string, ParseFailure> domain_to_ascii(std::string_view domain) {
  // Nothing in an ASCII domain is mapped but upper-case letters, and ASCII labels are taken as
  // they are (no Punycode check), so libidn2 is only needed for the rest.
  if (is_ascii(domain)) return ascii_lowercase(domain);
  // Without libidn2 no international name can be converted: say so rather than blame the name.
  if (const auto& missing = idn2().library.failure()) {
    return std::unexpected(ParseFailure{FailureReason::kIdnaUnavailable, *missing});
  }

  std::optional<std::string> result;
  Idn2Result whole = run_idn2(domain, IDN2_NONTRANSITIONAL);
  if (whole.rc == IDN2_OK) {
    result = std::move(whole.output);
  } else if (is_idna2008_only_rejection(whole.rc) || is_hyphen_rejection(whole.rc)) {
    result = to_ascii_label_by_label(domain);
  }
  if (!result || result->empty()) {
    return std::unexpected(
        ParseFailure{FailureReason::kInvalid, std::string(failure::kInvalidIdn)});
  }
  return std::move(*result);
}

}  // namespace ostrel::url
