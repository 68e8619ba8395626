#pragma once
// What each COM number reaches now: the device the COM map names for it, whether that
// device is on this computer and, where known, its adapter's facts. Judged over a listing
// of the serial ports (listSerialPorts, or a made-up one in tests), so that the port menu
// and `zarvex ports` agree on every device.

#include "platform/port_identity.h"

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

struct ComPortState {
    int number = 0;
    std::string target;             // what the map names: a device path or a usb: text; empty: none
    std::string variable;           // ZARVEX_COM<n> when it set the mapping
    bool present = false;           // the device is on this computer
    std::optional<PortFacts> facts; // the listed device it reaches, when present
    std::string problem;            // a usb: text that is not well formed or matches several ports
};

// COM n over `ports`; the map is read as comMapEntry reads it.
ComPortState comPortState(int n, const std::vector<PortFacts>& ports);

// For people, a line: "/dev/ttyUSB0   FT232R USB UART   A10K3XYZ" for a present device
// (product and serial number where known), "/dev/ttyUSB1   not present" for an absent one.
std::string comPortTip(const ComPortState& state);

} // namespace zarvex
