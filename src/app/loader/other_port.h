#pragma once
// The window's "Other port...": any port text that `zarvex run --port` takes, opened for
// the window's runs and terminal. A COM number goes the way of the COM entries; a device
// path, a by-id link or a usb: port opens the computer's own serial port on that device;
// rfc2217:// and sim put a remote serial port or the simulated unit (at the real pace)
// behind the loader's port; tcp:// connects the Ethernet link to that endpoint. A serial
// port is probed as the COM entries probe it and the outcome told the same way.

#include "app/common/port_choice.h"
#include "app/common/sim_unit.h"
#include "app/loader/loader_app.h"
#include "platform/qt_serial_port.h"
#include "platform/rfc2217_port.h"
#include "platform/switchable_serial_port.h"
#include "platform/system_ports.h"

#include <QTimer>

#include <memory>
#include <string>

namespace zarvex {

class OtherPortOpener {
public:
    // How often the simulated unit moves its bytes on while it is in use.
    static constexpr std::chrono::milliseconds kSimPumpInterval{2};
    // What the COM label shows while a port without a COM number is in use.
    static constexpr const char* kNoComNumber = "-";

    // `port` is the loader's port (app.ctx.port), with `local` behind it; `listPorts`
    // lists the serial ports a usb: port is looked for among.
    OtherPortOpener(LoaderApp& app, SwitchableSerialPort& port, QtSerialPort& local, PortLister listPorts);
    ~OtherPortOpener();
    OtherPortOpener(const OtherPortOpener&) = delete;
    OtherPortOpener& operator=(const OtherPortOpener&) = delete;

    // Sets the baud rate, then opens the chosen port and tells the operator the outcome.
    void open(const PortChoice& choice, int baud);
    // Puts the computer's own serial port back behind the loader's, as the COM entries,
    // None and Search need; the remote port or the simulated unit is closed.
    void useLocalPort();
    // What names the port in use where the serial port's device does not: the endpoint
    // of a tcp:// choice; empty otherwise.
    const std::string& endpointText() const { return endpointText_; }

private:
    void openTcp(const PortChoice& choice);
    void openLocalDevice(const PortChoice& choice);
    void openRemote(const PortChoice& choice);
    void openSim(const PortChoice& choice);
    // Opens the loader's port on whatever is behind it and probes it, as a COM entry does.
    void openAndProbe(const std::string& name);
    void closeSerial();
    void dropOtherPorts();

    LoaderApp& app_;
    SwitchableSerialPort& port_;
    QtSerialPort& local_;
    PortLister listPorts_;
    std::unique_ptr<Rfc2217Port> remote_;
    std::unique_ptr<SimClock> simClock_;
    std::unique_ptr<SimSerialPort> sim_;
    QTimer simPump_;
    std::string endpointText_;
};

} // namespace zarvex
