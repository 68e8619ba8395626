#pragma once
// `zarvex ports [--json] [--probe] [--baud N]`: every serial device of this computer with
// its COM number, its by-id and by-path links, its USB facts and whether another program
// holds it; with --probe, what each free port answers to a CR.

#include "platform/system_ports.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

struct PortsOptions {
    bool json = false;
    bool probe = false;
    int baud = 38400;
    bool help = false;
};

struct ParsedPortsOptions {
    PortsOptions options;
    std::string error; // empty when the command line was understood
};

// `args` after the word "ports".
ParsedPortsOptions parsePortsOptions(const std::vector<std::string>& args);

// Runs the command over the ports `listPorts` gives; the exit status (0, or 2 for usage).
int portsCommand(const std::vector<std::string>& args, const PortLister& listPorts);

extern const char* const kPortsUsageText;

} // namespace zarvex
