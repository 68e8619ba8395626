#pragma once
// The port texts that `zarvex run --port` and the station's slots take: a COM number, a
// device path, the USB facts of a device, a TCP endpoint, a remote serial port (RFC 2217)
// or the simulated unit.

#include "link/tcp_endpoint.h"
#include "platform/port_identity.h"
#include "platform/qt_serial_port.h"
#include "platform/system_ports.h"

#include <functional>

#include <optional>
#include <string>

namespace zarvex {

// Where --port points: a COM number, a device path, the USB facts of a device, a TCP
// endpoint, a remote serial port or the simulated unit.
struct PortChoice {
    enum class Kind { Com, Device, Tcp, Usb, Sim, Rfc2217 };
    Kind kind = Kind::Com;
    std::string text; // as given
    int comNumber = 0;
    std::string device;     // Device: the path as given
    TcpEndpoint endpoint;   // Tcp, Rfc2217: the host without brackets
    UsbSelector usb;        // Usb
    std::string simOptions; // Sim: what follows "sim:"
};

// Why a port text is not a port.
enum class PortFault {
    None,
    UnknownScheme, // SCHEME://... with a scheme of no port kind
    BadEndpoint,   // a known scheme with a HOST:PORT that is not one
    BadCom,        // COM<n> outside COM1 to COM16
    BadUsb,
    BadSim,
    NotAPort, // none of the forms (a device path has a '/')
};

struct PortReading {
    std::optional<PortChoice> choice;
    PortFault fault = PortFault::None;                 // None exactly when there is a choice
    EndpointFault endpointFault = EndpointFault::None; // with BadEndpoint
    std::string error;                                 // the text given, then why it is refused
};

// COM<n> (1 to 16), tcp://HOST:PORT or tcp://[IPV6]:PORT, rfc2217://HOST:PORT (the same
// forms), usb:KEY=VALUE[,...],
// sim[:OPTIONS], or a device path. A text that begins SCHEME:// is never a path.
PortReading readPortText(const std::string& text);

// The same for --port: nullopt with `error` ("--port " and the reading's error) otherwise.
std::optional<PortChoice> readPortChoice(const std::string& text, std::string& error);

// Where a lost usb: port has come back: the device that matches `selector` now, set on
// `port` as the device of its path port; empty while none matches. For the serial
// recovery's locate, so it outlives its caller: it holds the port and a copy of the lister.
std::function<std::string()> usbPortLocator(QtSerialPort& port, PortLister listPorts, UsbSelector selector);

} // namespace zarvex
