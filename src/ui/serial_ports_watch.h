#pragma once
// Follows the serial devices of this computer while the windows are open: lists them every
// two seconds (without opening any) and says so only when the list changed, a device
// plugged in or pulled, so that the port menu, the device label and the Other port dialog
// are redrawn only then. The listing comes through a PortLister: tests hand in their own.

#include "platform/system_ports.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

namespace zarvex {

class SerialPortsWatch : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kPollInterval{2000};

    explicit SerialPortsWatch(PortLister listPorts, QObject* parent = nullptr);

    // Lists now; true (after `changed`) when the list differs from the one before.
    bool poll();
    void start(std::chrono::milliseconds interval = kPollInterval);
    const std::vector<PortFacts>& ports() const { return ports_; }

signals:
    void changed();
    // After every listing, changed or not.
    void polled();

private:
    PortLister listPorts_;
    std::vector<PortFacts> ports_;
    QTimer timer_;
};

} // namespace zarvex
