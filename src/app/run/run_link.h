#pragma once
// Reaching the unit for `zarvex run`: the serial port by COM number or device path at
// the chosen baud rate, a remote serial port over RFC 2217, or a TCP endpoint (a host
// name, an IPv4 or an IPv6 address) through the Ethernet link's own connect; then, unless
// skipped, the probe that start-up's port check makes (a CR, either prompt). Without
// --port the settings file's COM port is tried first, then the usual search.

#include "app/common/run_options.h"
#include "app/loader/loader_app.h"
#include "app/record/run_record.h"
#include "platform/system_ports.h"

#include <string>

namespace zarvex {

class QtSerialPort;
class Rfc2217Port;

struct LinkOpening {
    RunResult result = RunResult::Ok;   // Ok: the link is up (and answered the probe)
    std::string message;                // why not, for the summary and the record
    ErrorCode code = ErrorCode::NoUnit; // what failed, when the result is not Ok
};

class RunLink {
public:
    // `listPorts` lists the serial ports a usb: port is looked for among.
    RunLink(LoaderApp& app, QtSerialPort& port, PortLister listPorts);

    // Opens the link `options` choose; fills `entry` with what is known of it.
    LinkOpening open(const RunCommandOptions& options, LinkEntry& entry);
    // Opens the remote serial port (rfc2217://) that `options` choose, which the loader runs on.
    LinkOpening openRemote(Rfc2217Port& port, const RunCommandOptions& options, LinkEntry& entry);
    // After a usb: port that matched nothing: the ports there are, a line each.
    const std::string& portsList() const { return portsList_; }

private:
    LinkOpening openSerial(const PortChoice& choice, const RunCommandOptions& options, LinkEntry& entry);
    LinkOpening openTcp(const PortChoice& choice, bool probe);
    LinkOpening searchSerial(bool probe, LinkEntry& entry);
    LinkOpening openFailure(const std::string& device, const std::string& reason, int baud);
    void noteSerialLink(int n);
    // The device a usb: port stands for now; empty (with the reason) when not exactly one.
    std::string usbDevice(const UsbSelector& selector, LinkOpening& failure);

    LoaderApp& app_;
    QtSerialPort& port_;
    PortLister listPorts_;
    std::string portsList_;
};

} // namespace zarvex
