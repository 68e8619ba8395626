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
    // How long opening waits for the far end to answer the baud rate before going on.
    static constexpr int kSettleMs = 500;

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
    // far end has answered the baud rate (or kSettleMs have passed without an answer); the
    // other settings are confirmed (or noted as not) later.
    bool open(std::string* error) override;
    // The same without waiting: the port opens, or fails (openError()), in the event loop.
    void startOpening();
    bool opening() const { return phase_ != Phase::Closed && phase_ != Phase::Open; }
    // Why the last opening failed; empty while none has.
    const std::string& openError() const { return openError_; }
    void close() override;
    bool isOpen() const override { return phase_ == Phase::Open; }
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

    enum class Phase { Closed, Connecting, Negotiating, Settling, Open };

    void failOpening(OpenFailure why, const std::string& text);
    void connected();
    // Moves the opening on as the far end answers: the COM-PORT-OPTION taken up or refused,
    // the baud rate answered.
    void settleNegotiation();
    // The bound of the phase in progress has passed.
    void openingTimedOut();
    void becomeOpen();
    void socketFailed(QAbstractSocket::SocketError error);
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
    QTimer openTimer_;
    QTimer confirmTimer_;
    std::string host_;
    int tcpPort_ = 0;
    Phase phase_ = Phase::Closed;
    std::int64_t deadlineMs_ = 0; // of the phase in progress, on the clock
    OpenFailure lastOpenFailure_ = OpenFailure::None;
    std::string openError_;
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
