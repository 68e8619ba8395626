#pragma once
// A serial port across the network: a Telnet connection to an access server (ser2net and
// the like) that exports a serial device with the COM-PORT-OPTION of RFC 2217. The line
// settings, flow control, DTR and RTS are set at the far end, purges reach its buffers and
// CTS is what it reports. Output is paced like the local port's: a byte handed to the
// connection counts as used until the far end's line can have sent it at the baud rate.

#include "platform/serial_port.h"
#include "platform/telnet_codec.h"

#include <QTcpSocket>
#include <QTimer>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zarvex {

class Rfc2217Port : public SerialPort {
public:
    // Bounds of a connection attempt, of the far end's answer to the COM-PORT-OPTION offer,
    // and of the confirmation of each setting (after which the port goes on without it).
    static constexpr int kConnectMs = 5000;
    static constexpr int kNegotiationMs = 3000;
    static constexpr int kConfirmMs = 1500;

    // What a note tells: a step of the negotiation (for the transcript and the events),
    // settings the far end did not confirm (for the operator, once each), or that the far
    // end never reported CTS set, so CTS is taken as set (for a verbose run).
    enum class NoteKind { Negotiation, Unconfirmed, NoModemLines };
    // Why the last open failed.
    enum class OpenFailure { None, Settings, Unreachable, Closed, NoTelnet, NoComPort, Stopped };

    explicit Rfc2217Port(Clock& clock);
    ~Rfc2217Port() override;

    // The access server: a host name or address (an IPv6 literal without brackets) and a port.
    void setAddress(const std::string& host, int port);
    const std::string& host() const { return host_; }
    int tcpPort() const { return tcpPort_; }
    // rfc2217://HOST:PORT, an IPv6 literal in brackets.
    std::string address() const;

    // Connects, negotiates the COM-PORT-OPTION and sends the line settings. Returns once the
    // far end has taken up the option; the settings are confirmed (or noted as not) later.
    bool open(std::string* error) override;
    void close() override;
    bool isOpen() const override { return open_; }
    // Port numbers mean nothing here: true while open, else when the server takes a connection.
    bool isPortAvailable(int n) override;
    std::string devicePath(int n) const override;

    int outputUsed() override;
    bool cts() override;
    ModemLines modemLines() override;
    bool putString(std::string_view text) override;
    bool putBlock(const char* data, int count) override;
    void flushOutBuffer() override;
    void flushInBuffer() override;
    void processCommunications() override;

    OpenFailure lastOpenFailure() const { return lastOpenFailure_; }
    // The settings named as not confirmed so far ("DTR on", ...), each once for this object.
    const std::set<std::string>& unconfirmed() const { return reported_; }

    std::function<void(NoteKind kind, const std::string& text)> onNote;
    // Asked while open() waits; true ends the wait (a stop of the run).
    std::function<bool()> stopRequested;

protected:
    void applySettings() override;

private:
    using SteadyClock = std::chrono::steady_clock;

    // A setting sent and not yet confirmed.
    struct Expected {
        telnet::ComPortCommand command;
        std::string value;
        std::string name; // "baud rate 115200", "DTR on"
    };

    bool fail(std::string* error, OpenFailure why, const std::string& text);
    bool connectSocket(std::string* error);
    bool negotiate(std::string* error);
    // Waits in slices of the socket's own blocking calls until `done`, the bound, a closed
    // connection or a stop; true when `done` held.
    bool waitFor(int ms, const std::function<bool()>& done);
    void sendSettings(bool all);
    void expect(const std::string& request, telnet::ComPortCommand command, std::string value,
                std::string name);
    void takeIncoming();
    void handle(const telnet::Notice& notice);
    void confirm(telnet::ComPortCommand command, const std::string& value);
    void noteModemState(unsigned char state);
    void reportUnconfirmed();
    void writeRaw(const std::string& bytes);
    void advanceLine();
    void lose(const std::string& reason);
    void note(NoteKind kind, const std::string& text);

    QTcpSocket socket_;
    QTimer confirmTimer_;
    std::string host_;
    int tcpPort_ = 0;
    bool open_ = false;
    OpenFailure lastOpenFailure_ = OpenFailure::None;
    telnet::TelnetClient telnet_;
    LineSettings sent_;              // the settings last sent to the far end
    std::vector<Expected> expected_; // sent and not yet confirmed
    std::set<std::string> reported_; // settings already named as unconfirmed
    bool discarding_ = false;        // what arrives now is dropped (flushInBuffer)

    unsigned char modemState_ = 0;
    bool modemStateKnown_ = false;
    bool ctsEverSet_ = false; // since the connection was made
    bool noModemLinesNoted_ = false;

    double lineBytes_ = 0; // handed to the connection and, by the model, still on the line
    SteadyClock::time_point lineStamp_{};
};

} // namespace zarvex
