#pragma once
// Whether a unit is attached to a slot's port, for --loop: a serial port is there while
// its device is (a COM number through the COM map, a path and every symlink to it); a
// `usb:` port while exactly one device matches it; a TCP unit while it takes
// connections; a remote serial port (rfc2217://) while the probe is answered (a CR, then
// either prompt), since its server takes connections with or without a unit; `sim`
// ports are always there.

#include "platform/port_identity.h"
#include "platform/qt_clock.h"
#include "platform/rfc2217_port.h"
#include "platform/system_ports.h"

#include <QObject>
#include <QTcpSocket>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zarvex {

class PortWatch : public QObject {
    Q_OBJECT
public:
    // Empty when `port` can be watched, else why not.
    static std::string unwatchableReason(const std::string& port);

    // `listPorts` lists the serial ports a `usb:` port is looked for among.
    explicit PortWatch(
        std::string port, PortLister listPorts = [] { return listSerialPorts(false); });

    // The last answer: whether a unit is there. A TCP look takes a moment; nullopt until
    // the first one has answered.
    std::optional<bool> present() const { return present_; }
    // Looks again; call it now and then.
    void look();
    // Drops the last answer, so that present() tells only what a look from now on finds.
    void forget();
    // The rate a remote serial port is probed at (the runs' --baud).
    void setProbeBaud(int baud);
    // A port that is always there (sim): a unit on it is never taken away.
    bool always() const { return always_; }

private:
    // A probe of a remote serial port, one step a look.
    enum class Probe { Idle, Opening, Awaiting };
    static constexpr int kProbeMs = 440;      // as long as the run's own probe waits
    static constexpr int kProbeEveryMs = 500; // from the end of one probe to the next

    void lookTcp();
    void lookRemote();
    void endProbe(bool answered);

    std::string port_;
    std::string device_; // serial: the path whose existence counts
    std::optional<UsbSelector> usb_;
    PortLister listPorts_;
    QString host_;
    quint16 tcpPort_ = 0;
    bool always_ = false;
    std::optional<bool> present_;
    QTcpSocket socket_;
    QtClock clock_;
    std::unique_ptr<Rfc2217Port> remote_;
    Probe probe_ = Probe::Idle;
    std::int64_t probeEndsMs_ = 0;
    std::int64_t nextProbeMs_ = 0;
    bool promptSeen_ = false;
};

} // namespace zarvex
