#pragma once

#include <string>
#include <string_view>

namespace ostrel::url {

/// Why a parse failed: the URL itself, or a library its host needed that could not be loaded.
enum class FailureReason {
  kInvalid,          // the text is not a valid URL; `text` is one of the texts below
  kIdnaUnavailable,  // an international host needs libidn2, which could not be loaded
};

struct ParseFailure {
  FailureReason reason = FailureReason::kInvalid;
  std::string text;
};

}  // namespace ostrel::url

// The texts a failed parse carries, one per kind of fault. The HTTP layer shows them after
// "Bad URL", so they stay short and lower-case.
namespace ostrel::url::failure {

inline constexpr std::string_view kNoBase = "relative URL without a base";
inline constexpr std::string_view kOpaqueBase = "relative URL with a cannot-be-a-base base";
inline constexpr std::string_view kEmptyHost = "empty host";
inline constexpr std::string_view kInvalidPort = "invalid port number";
inline constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
inline constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
inline constexpr std::string_view kInvalidDomainCharacter = "invalid domain character";
inline constexpr std::string_view kInvalidIdn = "invalid international domain name";

}  // namespace ostrel::url::failure
