#pragma once
// What `zarvex ports` shows: the serial ports with their facts and, after --probe, what
// each free port answered to a CR. A table for people and a JSON document for programs,
// both made from the list alone.

#include "platform/port_identity.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

inline constexpr const char* kPortsSchema = "zarvex.ports/1";

struct ProbeAnswer {
    bool answered = false; // a prompt came back
    char prompt = '\0';    // the prompt that came
    std::string reply;     // what came back, cut at 200 bytes
};

struct ListedPort {
    PortFacts facts;
    std::optional<ProbeAnswer> probe; // absent: not probed (no --probe, or not free)
};

// {"schema": "zarvex.ports/1", "ports": [...]}, indented, ending with a line end.
std::string portsJson(const std::vector<ListedPort>& ports);
// A block of lines per port.
std::string portsTable(const std::vector<ListedPort>& ports);

} // namespace zarvex
