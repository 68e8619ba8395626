#pragma once
// Whether a unit is attached to a slot's port, for --loop: a serial port is there while
// its device is (a COM number through the COM map, a path and every symlink to it); a
// `usb:` port while exactly one device matches it; a TCP unit while it takes
// connections; `sim` ports are always there.

#include "platform/port_identity.h"
#include "platform/system_ports.h"

#include <QObject>
#include <QTcpSocket>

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
    void forget() { present_.reset(); }
    // A port that is always there (sim): a unit on it is never taken away.
    bool always() const { return always_; }

private:
    void lookTcp();

    std::string port_;
    std::string device_; // serial: the path whose existence counts
    std::optional<UsbSelector> usb_;
    PortLister listPorts_;
    QString host_;
    quint16 tcpPort_ = 0;
    bool always_ = false;
    std::optional<bool> present_;
    QTcpSocket socket_;
};

} // namespace zarvex
