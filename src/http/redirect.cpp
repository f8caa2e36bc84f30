/*
 * Picks the method for the hop after a redirect, or nothing when the redirect is not to be
 * followed.
 */
#include "http/redirect.hpp"

namespace ostrel::http {

std::optional<std::string> redirected_method(std::string_view method, long status) {
  const bool safe = method == "GET" || method == "HEAD";
  switch (status) {
    case 301:
    case 302:
    case 303:
      return safe ? std::string(method) : std::string("GET");
    case 307:
    case 308:
      if (safe || method == "OPTIONS" || method == "TRACE") return std::string(method);
      // A POST answered with 307 gives the same empty result as a status of 200.
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace ostrel::http
