/*
 * Escapes, character by character, the line feeds and carriage returns in the pieces
 * for_each_visible_piece hands over, so the joined result stays one line.
 */
#include "step2glb/one_line.hpp"

#include "util/visible_text.hpp"

namespace ostrel::step2glb {

std::string one_line(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for_each_visible_piece(text, [&](std::string_view piece) {
    for (const char c : piece) {
      if (c == '\n') {
        line += "\\n";
      } else if (c == '\r') {
        line += "\\r";
      } else {
        line += c;
      }
    }
  });
  return line;
}

}  // namespace ostrel::step2glb
