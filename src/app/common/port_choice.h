#pragma once
// The port texts that `zarvex run --port` and the station's slots take: a COM number, a
// device path, the USB facts of a device, a TCP address, a remote serial port (RFC 2217)
// or the simulated unit.

#include "platform/port_identity.h"

#include <optional>
#include <string>

namespace zarvex {

// Where --port points: a COM number, a device path, the USB facts of a device, a TCP
// address, a remote serial port or the simulated unit.
struct PortChoice {
    enum class Kind { Com, Device, Tcp, Usb, Sim, Rfc2217 };
    Kind kind = Kind::Com;
    std::string text; // as given
    int comNumber = 0;
    std::string device;     // Device: the path as given
    std::string host;       // Tcp, Rfc2217 (an IPv6 literal without brackets)
    int tcpPort = 0;        // Tcp, Rfc2217
    UsbSelector usb;        // Usb
    std::string simOptions; // Sim: what follows "sim:"
};

// COM<n> (1 to 16), tcp://HOST:PORT, rfc2217://HOST:PORT (an IPv6 literal in brackets),
// usb:KEY=VALUE[,...], sim[:OPTIONS], or a device path; nullopt with `error` otherwise.
std::optional<PortChoice> readPortChoice(const std::string& text, std::string& error);

} // namespace zarvex
