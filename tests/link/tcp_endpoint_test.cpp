// The HOST:PORT part of a port text read into an endpoint, and the form an endpoint is
// shown in again: good texts with what they give, bad ones with the fault they get.

#include "link/tcp_endpoint.h"

#include <gtest/gtest.h>

using namespace zarvex;

namespace {

// Each row pairs a text with the host and port it must give. A bracketed IPv6 host comes out
// without its brackets, and any zone suffix after % or dotted IPv4 tail stays part of the host.
TEST(TcpEndpoint, GoodTextsGiveHostAndPort) {
    const struct {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"192.168.1.20:5000", "192.168.1.20", 5000}, {"[::1]:5000", "::1", 5000},
        {"[fe80::1%eth0]:23", "fe80::1%eth0", 23},   {"[::ffff:10.0.0.1]:1", "::ffff:10.0.0.1", 1},
        {"unit.local:5000", "unit.local", 5000},     {"localhost:65535", "localhost", 65535},
        {"line-3_unit:3000", "line-3_unit", 3000},   {"unit7.lab2:80", "unit7.lab2", 80},
    };
    for (const auto& c : cases) {
        const EndpointReading read = readEndpoint(c.text);
        // ASSERT stops this case at the first text that does not read, so the lines below never
        // dereference an empty endpoint. The fault's text is printed to show why the read failed.
        ASSERT_TRUE(read.endpoint) << c.text << ": " << endpointFaultText(read.fault);
        EXPECT_EQ(read.fault, EndpointFault::None) << c.text;
        EXPECT_EQ(read.endpoint->host, c.host) << c.text;
        EXPECT_EQ(read.endpoint->port, c.port) << c.text;
        // text() must rebuild the input exactly, so an IPv6 host gets its brackets back: host
        // "::1" with port 5000 is shown as "[::1]:5000".
        EXPECT_EQ(read.endpoint->text(), c.text) << "shown again as given";
    }
}

// Where a text breaks several rules, its row fixes which fault is reported. "" gives EmptyHost
// rather than MissingPort, and "[::1]:0" gives BadPort. A port must be plain decimal digits from 1
// to 65535, with no sign, space or trailing character.
TEST(TcpEndpoint, BadTextsGetTheirFault) {
    const struct {
        const char* text;
        EndpointFault fault;
    } cases[] = {
        {"unit.local", EndpointFault::MissingPort},
        {"unit.local:", EndpointFault::MissingPort},
        {"[::1]", EndpointFault::MissingPort},
        {"[::1]:", EndpointFault::MissingPort},
        {"unit:0", EndpointFault::BadPort},
        {"unit:65536", EndpointFault::BadPort},
        {"unit:99999999999", EndpointFault::BadPort},
        {"unit:-1", EndpointFault::BadPort},
        {"unit:+80", EndpointFault::BadPort},
        {"unit:80x", EndpointFault::BadPort},
        {"unit: 80", EndpointFault::BadPort},
        {"[::1]:0", EndpointFault::BadPort},
        {"[::1", EndpointFault::UnclosedBracket},
        {"[::1:5000", EndpointFault::UnclosedBracket},
        {":5000", EndpointFault::EmptyHost},
        {"", EndpointFault::EmptyHost},
        {"[]:5000", EndpointFault::EmptyHost},
        {"::1:5000", EndpointFault::IPv6WithoutBrackets},
        {"fe80::1:23", EndpointFault::IPv6WithoutBrackets},
        {"[unit.local]:5000", EndpointFault::BadHost},
        {"[::1]5000", EndpointFault::BadHost},
        {"[::1]]:5000", EndpointFault::BadHost},
        {"192.168.1.300:5000", EndpointFault::BadHost},
        {"10.1:5000", EndpointFault::BadHost},
        {"unit..local:5000", EndpointFault::BadHost},
        {"unit local:5000", EndpointFault::BadHost},
        {"unit/x:5000", EndpointFault::BadHost},
        {"unit@lab:5000", EndpointFault::BadHost},
    };
    for (const auto& c : cases) {
        const EndpointReading read = readEndpoint(c.text);
        // A fault never comes with an endpoint.
        EXPECT_FALSE(read.endpoint) << c.text;
        EXPECT_EQ(read.fault, c.fault) << c.text;
        // Every fault in the table must have a non-empty text for messages, not only None.
        EXPECT_STRNE(endpointFaultText(read.fault), "") << c.text;
    }
}

} // namespace
