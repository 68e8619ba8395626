#pragma once
// What a host text for a TCP connection is: an IPv4 literal, an IPv6 literal, a host name
// to look up, or none of them. One rule for the socket, the Ethernet dialog and port texts.

#include <string>

namespace zarvex {

enum class HostForm { Invalid, IPv4, IPv6, Name };

// IPv4: four dot-separated numbers of one to three digits, each at most 255 (the short forms
// that inet_aton takes, such as "10.1", are refused: they come from an address box left
// empty). IPv6: a text with a colon that parses as an IPv6 address (a zone such as %eth0 may
// follow). Name: labels of letters, digits, '-' and '_', 1 to 63 characters, separated by
// single dots, at most 253 characters, the last label not all digits (a text of digits and
// dots is meant as an IPv4 address, never looked up).
HostForm hostForm(const std::string& text);

// An IPv4 literal with each number in plain decimal ("127.000.0.01" gives "127.0.0.1"), so
// that no parser reads a leading zero as octal; the text unchanged for any other form.
std::string canonicalHost(const std::string& text);

} // namespace zarvex
