/*
 * Parses HOST:PORT and [IPV6]:PORT texts into endpoints, and turns endpoints and faults back into
 * text. readEndpoint splits off the host and hands a bracketed form to bracketed(). Either way the
 * host's form is checked with hostForm, and every accepted path ends in withPort for the port.
 * Each refusal returns through fault() with no endpoint.
 */
#include "link/tcp_endpoint.h"

#include "platform/host_text.h"

#include <charconv>

namespace zarvex {

namespace {

constexpr int kHighestPort = 65535;

EndpointReading fault(EndpointFault why) {
    return {std::nullopt, why};
}

// The text after the host: ":PORT".
EndpointReading withPort(std::string host, std::string_view rest) {
    // A bare host such as "unit" reaches here with an empty rest, "unit:" with ":"; both lack a
    // port.
    if (rest.empty() || rest == ":")
        return fault(EndpointFault::MissingPort);
    if (rest.front() != ':')
        return fault(EndpointFault::BadHost);
    const std::string_view digits = rest.substr(1);
    int port = 0;
    // from_chars takes no '+' or spaces, and the end check refuses trailing text: "+5000" and
    // "5000x" are BadPort, as are "-5" and "70000" by range.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (ec != std::errc() || end != digits.data() + digits.size() || port < 1 || port > kHighestPort)
        return fault(EndpointFault::BadPort);
    return {TcpEndpoint{std::move(host), port}, EndpointFault::None};
}

EndpointReading bracketed(std::string_view text) {
    const auto close = text.find(']');
    if (close == std::string_view::npos)
        return fault(EndpointFault::UnclosedBracket);
    // With "[::1]:5000", close is 4, so the host is "::1" and withPort gets ":5000".
    const std::string host(text.substr(1, close - 1));
    if (host.empty())
        return fault(EndpointFault::EmptyHost);
    if (hostForm(host) != HostForm::IPv6)
        return fault(EndpointFault::BadHost);
    return withPort(host, text.substr(close + 1));
}

} // namespace

std::string TcpEndpoint::text() const {
    // A host with a colon can only be an IPv6 literal, since readEndpoint refuses colons in names
    // and IPv4 hosts.
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

EndpointReading readEndpoint(std::string_view text) {
    if (!text.empty() && text.front() == '[')
        return bracketed(text);
    const auto colon = text.find(':');
    // With no colon, substr takes the whole text as the host, and withPort then gets an empty
    // rest.
    const std::string host(text.substr(0, colon));
    if (colon != std::string_view::npos && text.find(':', colon + 1) != std::string_view::npos)
        return fault(EndpointFault::IPv6WithoutBrackets);
    if (host.empty())
        return fault(EndpointFault::EmptyHost);
    const HostForm form = hostForm(host);
    if (form != HostForm::IPv4 && form != HostForm::Name)
        return fault(EndpointFault::BadHost);
    return withPort(host, colon == std::string_view::npos ? std::string_view() : text.substr(colon));
}

const char* endpointFaultText(EndpointFault fault) {
    switch (fault) {
    case EndpointFault::None:
        return "";
    case EndpointFault::EmptyHost:
        return "the host is missing";
    case EndpointFault::MissingPort:
        return "the port is missing";
    case EndpointFault::BadPort:
        return "the port must be a number from 1 to 65535";
    case EndpointFault::UnclosedBracket:
        return "the '[' before the IPv6 address is not closed";
    case EndpointFault::IPv6WithoutBrackets:
        return "an IPv6 address goes in brackets, as in [::1]:5000";
    case EndpointFault::BadHost:
        return "the host is neither an IPv4 or IPv6 address nor a host name";
    }
    return "";
}

} // namespace zarvex
