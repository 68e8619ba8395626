#pragma once
// Where the Ethernet link connects: a host (a name, an IPv4 or an IPv6 literal) and a TCP
// port; and the reading of the HOST:PORT part of a port text such as tcp://[::1]:5000.

#include <optional>
#include <string>
#include <string_view>

namespace zarvex {

struct TcpEndpoint {
    std::string host; // an IPv6 literal without its brackets
    int port = 0;

    // HOST:PORT, with an IPv6 literal in brackets: the form port texts take.
    std::string text() const;
    friend bool operator==(const TcpEndpoint&, const TcpEndpoint&) = default;
};

// Why a HOST:PORT text is not an endpoint.
enum class EndpointFault {
    None,
    EmptyHost,
    MissingPort,
    BadPort,             // not a number from 1 to 65535
    UnclosedBracket,     // "[::1" or "[::1:5000"
    IPv6WithoutBrackets, // "::1:5000" cannot tell the address from the port
    BadHost,             // neither an address nor a host name
};

struct EndpointReading {
    std::optional<TcpEndpoint> endpoint;
    EndpointFault fault = EndpointFault::None; // None exactly when there is an endpoint
};

// HOST:PORT or [IPV6]:PORT; the port is decimal, 1 to 65535.
EndpointReading readEndpoint(std::string_view text);

// The fault in words, to follow the text it was found in.
const char* endpointFaultText(EndpointFault fault);

} // namespace zarvex
