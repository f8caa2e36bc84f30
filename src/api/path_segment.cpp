/*
 * Refuses the dot names, then percent-encodes the value into one segment.
 */
#include "api/path_segment.hpp"

#include "url/percent_encode.hpp"

namespace ostrel::api {

Result<std::string> path_segment(std::string_view what, std::string_view value) {
  // Checked before encoding, because the component set leaves dots unchanged.
  if (value == "." || value == "..") {
    return fail("invalid " + std::string(what) + " '" + std::string(value) +
                "': \".\" and \"..\" cannot be used as a name");
  }
  return url::percent_encode(value, url::EncodeSet::kComponent);
}

}  // namespace ostrel::api
