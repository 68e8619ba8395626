#pragma once
// The serial port the windowed loader holds for its whole life, with the port that does
// the work behind it: the computer's own serial port, or one put in its place (a remote
// serial port over RFC 2217, the simulated unit). The loader, its link and the window's
// terminal and lights keep their one port; what they send and receive goes through to
// the port behind, its bytes, losses and line settings come back.

#include "platform/serial_port.h"

namespace zarvex {

class SwitchableSerialPort : public SerialPort {
public:
    SwitchableSerialPort(Clock& clock, SerialPort& local);
    ~SwitchableSerialPort() override;

    // Closes the port in use and puts `port` behind this one, with this one's number and
    // settings; nullptr puts the local port back. `port` must outlive its use here.
    void use(SerialPort* port);
    SerialPort& current() const { return *current_; }
    SerialPort& local() const { return local_; }
    bool usingLocal() const { return current_ == &local_; }

    bool open(std::string* error) override;
    void close() override;
    bool isOpen() const override { return current_->isOpen(); }
    bool isPortAvailable(int n) override { return current_->isPortAvailable(n); }
    std::string devicePath(int n) const override { return current_->devicePath(n); }
    int outputUsed() override { return current_->outputUsed(); }
    bool cts() override { return current_->cts(); }
    ModemLines modemLines() override { return current_->modemLines(); }
    bool putString(std::string_view text) override { return current_->putString(text); }
    bool putBlock(const char* data, int count) override { return current_->putBlock(data, count); }
    void flushOutBuffer() override { current_->flushOutBuffer(); }
    void flushInBuffer() override;
    void processCommunications() override { current_->processCommunications(); }

protected:
    void applySettings() override;

private:
    void attach(SerialPort& port);
    static void detach(SerialPort& port);

    SerialPort& local_;
    SerialPort* current_;
};

} // namespace zarvex
