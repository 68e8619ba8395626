/*
 * RunLink opens the link a run uses: a serial device path, a COM number, a usb: selector matched
 * against the listed ports, a TCP endpoint, an RFC 2217 port through openRemote, or a search over
 * COM ports when no port is given. open picks the path, and every path fills the LinkEntry with
 * what it used and returns a LinkOpening that is empty on success, or else carries a RunResult, a
 * message and sometimes an ErrorCode. Serial and remote successes go through noteSerialLink, and
 * unless probing is off the link must answer a CR with a prompt. usbDevice leaves a list of ports
 * in portsList_ when no port matched.
 */
#include "app/run/run_link.h"

#include "app/common/paths.h"
#include "platform/com_map.h"
#include "platform/qt_serial_port.h"
#include "platform/rfc2217_port.h"
#include "platform/system_ports.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace zarvex {

RunLink::RunLink(LoaderApp& app, QtSerialPort& port, PortLister listPorts)
    : app_(app), port_(port), listPorts_(std::move(listPorts)) {}

LinkOpening RunLink::open(const RunCommandOptions& options, LinkEntry& entry) {
    // The rate is applied before it is read back, so entry.baud holds the rate in effect, whether
    // it was given or is the port's own.
    if (options.baud)
        port_.setBaud(*options.baud);
    entry.baud = port_.baud();
    // With no port named, the port is found by searching, and probing decides how.
    if (!options.port)
        return searchSerial(!options.noProbe, entry);
    const PortChoice& choice = *options.port;
    if (choice.kind != PortChoice::Kind::Tcp)
        return openSerial(choice, options, entry);
    entry.tcp = true;
    entry.host = choice.endpoint.host;
    entry.tcpPort = choice.endpoint.port;
    return openTcp(choice, !options.noProbe);
}

// Records the number both in the link state and in the shown link status.
void RunLink::noteSerialLink(int n) {
    app_.linkState.linkKind = LinkKind::Serial;
    app_.linkState.lastComPort = n;
    app_.ctx.changeLinkStatus([n](LinkStatusEvent& shown) { shown.comPort = std::to_string(n); });
}

LinkOpening RunLink::openFailure(const std::string& device, const std::string& reason, int baud) {
    // Called after a failed open, it turns the port's last open error into the run's result and
    // message.
    switch (port_.lastOpenError()) {
    case QSerialPort::UnsupportedOperationError:
        // A file or a device such as /dev/null refuses every line setting: no rate would do.
        if (!isTerminalDevice(device))
            return {RunResult::NoUnit, device + ": not a serial port (" + reason + ")"};
        // A terminal device that refuses the setting is a usage error about the rate, not a
        // missing unit.
        return {RunResult::Usage,
                device + ": the device refuses " + std::to_string(baud) + " baud (" + reason + ")",
                ErrorCode::BaudRefused};
    case QSerialPort::PermissionError:
        return {RunResult::NoUnit, device + ": busy or not accessible (" + reason + ")", ErrorCode::PortBusy};
    default:
        return {RunResult::NoUnit, device + ": " + reason};
    }
}

LinkOpening RunLink::openSerial(const PortChoice& choice, const RunCommandOptions& options,
                                LinkEntry& entry) {
    entry.port = choice.text;
    int n = choice.comNumber;
    LinkOpening failure;
    // A usb selector is resolved from the listed ports, a positive COM number is mapped to its
    // device, and anything else is taken as a path and made absolute.
    std::string device = choice.kind == PortChoice::Kind::Usb ? usbDevice(choice.usb, failure)
                         : n > 0                              ? comDevicePath(n)
                                                              : absolutePath(choice.device);
    // usbDevice reports through failure, so this check must come before the empty-device check,
    // which covers the remaining cases.
    if (!failure.message.empty())
        return failure;
    if (device.empty())
        return {RunResult::NoUnit, choice.text + ": no device on this computer for this COM port"};
    if (choice.kind == PortChoice::Kind::Usb)
        // A lost usb: port comes back as the device with the same facts, wherever it appears.
        app_.link.serialRecovery.locate = usbPortLocator(port_, listPorts_, choice.usb);
    // Paths and usb devices open under kDevicePathPort with the path as override, so setComNumber
    // below opens that path and not a numbered port.
    if (choice.kind != PortChoice::Kind::Com) {
        n = kDevicePathPort;
        port_.setDeviceOverride(n, device);
    }
    struct stat info {};
    // stat before open gives a missing path the system's own message, such as no such file.
    if (::stat(device.c_str(), &info) != 0)
        return {RunResult::NoUnit, device + ": " + std::strerror(errno)};
    entry.device = canonicalDevicePath(device);
    std::string error;
    if (!port_.setComNumber(n) || !port_.open(&error))
        return openFailure(device, error, port_.baud());
    noteSerialLink(n);
    // The port is already recorded as the link when the probe runs, so a silent unit still leaves
    // it set.
    if (!options.noProbe && app_.link.probe() != ProbeResult::Answered)
        return {RunResult::NoUnit, device + ": no prompt from the unit (a CR got neither prompt back)"};
    return {};
}

LinkOpening RunLink::openRemote(Rfc2217Port& port, const RunCommandOptions& options, LinkEntry& entry) {
    const PortChoice& choice = *options.port;
    if (options.baud)
        port.setBaud(*options.baud);
    entry.remote = true;
    entry.host = choice.endpoint.host;
    entry.tcpPort = choice.endpoint.port;
    // As in open, the rate is set first so the entry records the rate the remote port will use.
    entry.baud = port.baud();
    port.setAddress(choice.endpoint.host, choice.endpoint.port);
    const std::string where = port.address();
    std::string error;
    if (!port.open(&error)) {
        // A refused setting is the rate's fault and becomes a usage error; any other failure means
        // no unit.
        if (port.lastOpenFailure() == Rfc2217Port::OpenFailure::Settings)
            return {RunResult::Usage, error, ErrorCode::BaudRefused};
        return {RunResult::NoUnit, error, ErrorCode::NoUnit};
    }
    noteSerialLink(port.comNumber());
    // A connection that drops is made again to the same address.
    app_.link.serialRecovery.locate = [where] { return where; };
    if (!options.noProbe && app_.link.probe() != ProbeResult::Answered)
        return {RunResult::NoUnit, where + ": no prompt from the unit (a CR got neither prompt back)"};
    return {};
}

std::string RunLink::usbDevice(const UsbSelector& selector, LinkOpening& failure) {
    const std::vector<PortFacts> ports = listPorts_();
    const PortPick pick = pickPort(selector, ports);
    if (!pick.device.empty())
        return pick.device;
    failure = {RunResult::NoUnit, pick.error};
    // The listing is built only when nothing matched, so the message can show what is present.
    if (pick.matches == 0) {
        portsList_ =
            ports.empty() ? "no serial ports on this computer\n" : "serial ports on this computer:\n";
        for (const PortFacts& port : ports)
            portsList_ += "  " + portLine(port) + "\n";
    }
    return {};
}

LinkOpening RunLink::searchSerial(bool probe, LinkEntry& entry) {
    PortDiscovery& discovery = app_.discovery;
    const int configured = app_.linkState.configuredComPort;
    bool found = false;
    if (probe) {
        // The configured port is tried first when it is nonzero; the wider search runs only if
        // that fails and the settings allow it.
        found = configured != 0 && discovery.probePort(configured) > 0;
        if (!found && !app_.startupSettings.skipPortSearch)
            found = discovery.searchPorts() > 0;
    } else if (configured != 0) {
        port_.setComNumber(configured);
        found = port_.open(nullptr);
    }
    // A nonzero search count alone does not do: the port must be open for the number and device
    // read below.
    if (!found || !port_.isOpen())
        return {RunResult::NoUnit,
                probe ? "no unit answered on the configured COM port or COM1 to COM14"
                      : "no COM port configured in the settings file, or it cannot be opened"};
    noteSerialLink(port_.comNumber());
    entry.port = "COM" + std::to_string(port_.comNumber());
    entry.device = port_.openDevice();
    return {};
}

// The Ethernet link's own Connect, towards the endpoint rather than the dialog's boxes: a
// name is looked up inside the attempt's bounded wait, which a stop also ends.
LinkOpening RunLink::openTcp(const PortChoice& choice, bool probe) {
    const std::string where = "tcp://" + choice.endpoint.text();
    app_.linkState.userDisconnected = false;
    bool closedByFarEnd = false;
    {
        // A server that takes the connection and closes it at once (ser2net without its
        // device) is another story than one that refuses it.
        const ScopedSubscription lost(app_.events, [&closedByFarEnd](const Event& event) {
            closedByFarEnd = closedByFarEnd || std::holds_alternative<LinkLostEvent>(event);
        });
        app_.ethernet.connectTo(choice.endpoint);
    }
    // Whether the socket is active after connectTo decides success; the flag only picks the
    // message.
    if (!app_.ctx.socket.active())
        return {RunResult::NoUnit,
                where + (closedByFarEnd ? ": the far end closed the connection as soon as it was made"
                                        : ": the connection could not be made")};
    if (probe && app_.link.probe() != ProbeResult::Answered)
        return {RunResult::NoUnit, where + ": no prompt from the unit (a CR got neither prompt back)"};
    return {};
}

} // namespace zarvex
