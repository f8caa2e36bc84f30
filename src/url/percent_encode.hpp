#pragma once

#include <string>
#include <string_view>

namespace ostrel::url {

// The WHATWG URL Standard's percent-encode sets. Each one contains every byte from 0x7F up, so
// encoding the UTF-8 bytes of a text one at a time gives the same result as encoding its code
// points.
enum class EncodeSet {
  kC0Control,     // C0 controls and everything above U+007E
  kFragment,      // C0 control set and space " < > `
  kQuery,         // C0 control set and space " # < >
  kSpecialQuery,  // query set and '
  kPath,          // query set and ? ^ ` { }
  kUserinfo,      // path set and / : ; = @ [ \ ] |
  kComponent,     // userinfo set and $ % & + ,
};

// Appends `text` to `out`, each byte in `set` written as "%XX" with upper-case hex digits.
void append_percent_encoded(std::string& out, std::string_view text, EncodeSet set);

std::string percent_encode(std::string_view text, EncodeSet set);

// Replaces each "%XX" (two hex digits, either case) by the byte it names. A '%' that is not
// followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace ostrel::url
