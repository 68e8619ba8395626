/*
 * Forwards each call to the port behind while keeping its own number, settings and input buffer:
 * attach() routes the port behind's received bytes into deliver() here and passes its sends and
 * losses on, and the settings held here are pushed to the port in use on use() and open().
 */
#include "platform/switchable_serial_port.h"

namespace zarvex {

SwitchableSerialPort::SwitchableSerialPort(Clock& clock, SerialPort& local)
    : SerialPort(clock), local_(local), current_(&local) {
    // Starting from the local port's number and settings means the first applySettings() finds
    // nothing to change.
    comNumber_ = local.comNumber();
    settings_ = local.settings();
    attach(local);
}

SwitchableSerialPort::~SwitchableSerialPort() {
    detach(*current_);
}

void SwitchableSerialPort::attach(SerialPort& port) {
    port.onReceived = [this](std::string_view bytes) { deliver(bytes); };
    // This port's own deliver() raises onDataAvailable, so the port behind must not.
    port.onDataAvailable = nullptr;
    port.onSent = [this](int count) {
        if (onSent)
            onSent(count);
    };
    port.onLost = [this](const std::string& reason) {
        wentAway_ = true;
        if (onLost)
            onLost(reason);
    };
}

void SwitchableSerialPort::detach(SerialPort& port) {
    port.onReceived = nullptr;
    port.onSent = nullptr;
    port.onLost = nullptr;
}

void SwitchableSerialPort::use(SerialPort* port) {
    SerialPort& next = port ? *port : local_;
    if (&next == current_)
        return;
    close();
    detach(*current_);
    current_ = &next;
    attach(next);
    applySettings();
}

bool SwitchableSerialPort::open(std::string* error) {
    wentAway_ = false;
    if (current_->comNumber() != comNumber_) {
        current_->close();
        // The port behind was closed just before, so setComNumber() only records the number.
        current_->setComNumber(comNumber_);
    }
    applySettings();
    return current_->open(error);
}

void SwitchableSerialPort::close() {
    wentAway_ = false;
    current_->close();
}

void SwitchableSerialPort::flushInBuffer() {
    current_->flushInBuffer();
    // The port behind buffers what it delivers as well, so both buffers are emptied.
    SerialPort::flushInBuffer();
}

// Only what differs is handed on: each setter of the port behind applies it at once.
void SwitchableSerialPort::applySettings() {
    SerialPort& port = *current_;
    const LineSettings& s = settings_;
    if (port.baud() != s.baud)
        port.setBaud(s.baud);
    if (port.settings().dataBits != s.dataBits)
        port.setDataBits(s.dataBits);
    if (port.settings().parity != s.parity)
        port.setParity(s.parity);
    if (port.settings().stopBits != s.stopBits)
        port.setStopBits(s.stopBits);
}

} // namespace zarvex
