/*
 * Polls a port lister on a timer and keeps the last list it returned, emitting changed only when a
 * new listing differs from it and polled after every listing.
 */
#include "ui/serial_ports_watch.h"

namespace zarvex {

SerialPortsWatch::SerialPortsWatch(PortLister listPorts, QObject* parent)
    : QObject(parent), listPorts_(std::move(listPorts)) {
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
}

bool SerialPortsWatch::poll() {
    // Without a lister the listing is empty.
    std::vector<PortFacts> now = listPorts_ ? listPorts_() : std::vector<PortFacts>{};
    // Compares the lists element by element in order, so the same ports in another order count as
    // a change.
    const bool different = now != ports_;
    if (different) {
        ports_ = std::move(now);
        emit changed();
    }
    emit polled();
    return different;
}

void SerialPortsWatch::start(std::chrono::milliseconds interval) {
    // Nothing is polled before start; QTimer repeats, and the first poll comes one interval after
    // this call.
    timer_.start(interval);
}

} // namespace zarvex
