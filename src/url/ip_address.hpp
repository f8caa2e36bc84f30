#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The IP address forms of the WHATWG URL Standard's host parser.
namespace ostrel::url {

using Ipv4Address = std::uint32_t;
using Ipv6Address = std::array<std::uint16_t, 8>;

// Whether the last dot-separated label (a trailing dot ignored) is decimal digits or any other
// form the IPv4 parser accepts as a number ("0x1F", "017", "0x"). A domain like that must be an
// IPv4 address or nothing.
bool ends_in_a_number(std::string_view domain);

// Parses one to four dot-separated numbers (decimal, "0x" hex or leading-zero octal), the last
// one filling the remaining bytes: "127.1" and "0x7f000001" both give 127.0.0.1.
std::optional<Ipv4Address> parse_ipv4(std::string_view input);
std::string serialize_ipv4(Ipv4Address address);

// Parses the text between the brackets: up to eight hex pieces, one "::" run of zeros, and an
// optional trailing dotted IPv4 part.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// Lower-case hex pieces with the first longest run of two or more zero pieces written as "::".
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace ostrel::url
