/*
 * Runs `zarvex ports`. parsePortsOptions reads the arguments, then portsCommand lists the ports,
 * probes the free ones when asked, and prints a table or JSON. A command-line error is reported
 * before help is checked, so "-h --bogus" exits 2.
 */
#include "app/ports/ports_command.h"

#include "app/ports/port_probe.h"
#include "app/ports/ports_listing.h"

#include <charconv>
#include <climits>
#include <iostream>

namespace zarvex {

namespace {

// The whole value must be a positive decimal int: "38400" passes, while "0", "-5", "9600bps" and a
// number too big for int are refused.
std::string setBaud(PortsOptions& o, const std::string& value) {
    int baud = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), baud);
    if (ec != std::errc() || end != value.data() + value.size() || baud < 1)
        return "--baud takes a rate in bits per second, not '" + value + "'";
    o.baud = baud;
    return {};
}

} // namespace

ParsedPortsOptions parsePortsOptions(const std::vector<std::string>& args) {
    ParsedPortsOptions parsed;
    PortsOptions& o = parsed.options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--json")
            o.json = true;
        else if (arg == "--probe")
            o.probe = true;
        else if (arg == "-h" || arg == "--help")
            o.help = true;
        else if (arg.rfind("--baud=", 0) == 0)
            parsed.error = setBaud(o, arg.substr(7));
        else if (arg == "--baud" || arg == "-b")
            parsed.error = i + 1 < args.size() ? setBaud(o, args[++i]) : arg + " needs a value";
        else
            parsed.error = "unknown option '" + arg + "'";
        // Parsing stops at the first error, so later arguments are not read.
        if (!parsed.error.empty())
            return parsed;
    }
    return parsed;
}

int portsCommand(const std::vector<std::string>& args, const PortLister& listPorts) {
    const ParsedPortsOptions parsed = parsePortsOptions(args);
    if (!parsed.error.empty()) {
        std::cerr << "zarvex ports: " << parsed.error << "\nTry 'zarvex ports --help'." << std::endl;
        return 2;
    }
    const PortsOptions& o = parsed.options;
    if (o.help) {
        std::cout << kPortsUsageText;
        return 0;
    }
    std::vector<ListedPort> ports;
    for (PortFacts& facts : listPorts())
        ports.push_back({std::move(facts), std::nullopt});
    if (o.probe)
        for (ListedPort& port : ports)
            if (port.facts.accessible && !port.facts.busy)
                port.probe = probePort(port.facts.device, o.baud);
    std::cout << (o.json ? portsJson(ports) : portsTable(ports)) << std::flush;
    return 0;
}

} // namespace zarvex
