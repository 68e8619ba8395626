#include "platform/rfc2217_port.h"

#include <QtGlobal>

#include <algorithm>
#include <climits>
#include <cmath>

namespace zarvex {

namespace {

using telnet::ComPortCommand;
using telnet::Side;

// One slice of a blocking wait of the socket: short, so that a stop is seen soon.
constexpr int kSliceMs = 20;
// A flush of the input reads at most this many pieces that are already on their way.
constexpr int kFlushReads = 16;
constexpr unsigned char kModemStateMask =
    telnet::kModemCts | telnet::kModemDcd | telnet::kModemDeltaCts | telnet::kModemDeltaDcd;

std::string optionName(Side side, unsigned char option) {
    switch (option) {
    case telnet::kOptionBinary:
        return side == Side::Local ? "binary transmission to the far end"
                                   : "binary transmission from the far end";
    case telnet::kOptionComPort:
        return "COM-PORT-OPTION";
    case telnet::kOptionSuppressGoAhead:
        return side == Side::Local ? "suppress-go-ahead by us" : "suppress-go-ahead by the far end";
    case telnet::kOptionEcho:
        return "echo by the far end";
    default:
        return "Telnet option " + std::to_string(option);
    }
}

std::string parityName(int parity) {
    static const char* const kNames[] = {"none", "odd", "even", "mark", "space"};
    return parity >= 0 && parity <= 4 ? kNames[parity] : std::to_string(parity);
}

std::string bigEndian(std::uint32_t value) {
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A COM-PORT-OPTION value as the far end reported it, in words.
std::string reportedValue(ComPortCommand command, const std::string& value) {
    if (command == ComPortCommand::SetBaudRate && value.size() == 4) {
        std::uint32_t baud = 0;
        for (const char c : value)
            baud = baud << 8 | static_cast<unsigned char>(c);
        return "baud rate " + std::to_string(baud);
    }
    const int first = value.empty() ? -1 : static_cast<unsigned char>(value[0]);
    switch (command) {
    case ComPortCommand::SetDataSize:
        return "data bits " + std::to_string(first);
    case ComPortCommand::SetParity:
        return "parity " + parityName(first - 1);
    case ComPortCommand::SetStopSize:
        return "stop bits " + std::to_string(first);
    default:
        return "value " + std::to_string(first);
    }
}

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

} // namespace

Rfc2217Port::Rfc2217Port(Clock& clock) : SerialPort(clock) {
    openTimer_.setSingleShot(true);
    confirmTimer_.setSingleShot(true);
    QObject::connect(&openTimer_, &QTimer::timeout, &socket_, [this] { openingTimedOut(); });
    QObject::connect(&confirmTimer_, &QTimer::timeout, &socket_, [this] { reportUnconfirmed(); });
    QObject::connect(&socket_, &QTcpSocket::connected, &socket_, [this] { connected(); });
    QObject::connect(&socket_, &QTcpSocket::readyRead, &socket_, [this] { takeIncoming(); });
    QObject::connect(&socket_, &QTcpSocket::disconnected, &socket_,
                     [this] { socketFailed(QAbstractSocket::RemoteHostClosedError); });
    QObject::connect(&socket_, &QTcpSocket::errorOccurred, &socket_,
                     [this](QAbstractSocket::SocketError e) { socketFailed(e); });
}

Rfc2217Port::~Rfc2217Port() {
    // No handler may run on a half-destroyed object while the socket closes.
    QObject::disconnect(&socket_, nullptr, nullptr, nullptr);
    QObject::disconnect(&confirmTimer_, nullptr, nullptr, nullptr);
    socket_.abort();
}

void Rfc2217Port::setAddress(const std::string& host, int port) {
    host_ = host;
    tcpPort_ = port;
}

std::string Rfc2217Port::address() const {
    const bool ipv6 = host_.find(':') != std::string::npos;
    return "rfc2217://" + (ipv6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(tcpPort_);
}

std::string Rfc2217Port::devicePath(int) const {
    return address();
}

void Rfc2217Port::note(NoteKind kind, const std::string& text) {
    if (onNote)
        onNote(kind, text);
}

void Rfc2217Port::failOpening(OpenFailure why, const std::string& text) {
    lastOpenFailure_ = why;
    openError_ = text;
    phase_ = Phase::Closed;
    openTimer_.stop();
    confirmTimer_.stop();
    expected_.clear();
    socket_.abort();
}

void Rfc2217Port::startOpening() {
    if (phase_ != Phase::Closed)
        return;
    lastOpenFailure_ = OpenFailure::None;
    openError_.clear();
    if (host_.empty() || tcpPort_ < 1 || tcpPort_ > 65535)
        return failOpening(OpenFailure::Unreachable, address() + ": no access server address");
    if (const auto problem = lineSettingsProblem(settings_))
        return failOpening(OpenFailure::Settings, address() + ": " + *problem);
    telnet_ = {};
    expected_.clear();
    modemState_ = 0;
    modemStateKnown_ = false;
    ctsEverSet_ = false;
    socket_.abort();
    phase_ = Phase::Connecting;
    deadlineMs_ = clock_.nowMs() + kConnectMs;
    openTimer_.start(kConnectMs);
    socket_.connectToHost(QString::fromStdString(host_), quint16(tcpPort_));
}

bool Rfc2217Port::open(std::string* error) {
    startOpening();
    // The socket's own blocking waits, in short slices, so that a stop is seen soon.
    while (opening()) {
        if (stopRequested && stopRequested())
            failOpening(OpenFailure::Stopped, address() + ": stopped while connecting");
        else if (clock_.nowMs() >= deadlineMs_)
            openingTimedOut();
        else if (phase_ == Phase::Connecting)
            socket_.waitForConnected(kSliceMs);
        else
            socket_.waitForReadyRead(kSliceMs);
    }
    if (isOpen())
        return true;
    if (error)
        *error = openError_;
    return false;
}

// Offers binary transmission both ways and the COM-PORT-OPTION; the far end's answer to
// the latter decides. Binary transmission is confirmed like a setting.
void Rfc2217Port::connected() {
    if (phase_ != Phase::Connecting)
        return;
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    note(NoteKind::Negotiation, "connected to " + host_ + " port " + std::to_string(tcpPort_));
    phase_ = Phase::Negotiating;
    deadlineMs_ = clock_.nowMs() + kNegotiationMs;
    openTimer_.start(kNegotiationMs);
    writeRaw(telnet_.start());
    note(NoteKind::Negotiation, "offered binary transmission both ways and the COM-PORT-OPTION");
}

// Once the far end has taken up the COM-PORT-OPTION the settings go out, and the port is
// open when the far end answers the baud rate: an access server whose device cannot be
// opened closes the connection instead (ser2net does), which is no port back. A far end
// that answers nothing within kSettleMs is taken as open all the same.
void Rfc2217Port::settleNegotiation() {
    if (phase_ == Phase::Settling) {
        const bool baudAnswered = std::none_of(expected_.begin(), expected_.end(), [](const Expected& e) {
            return e.command == ComPortCommand::SetBaudRate;
        });
        if (baudAnswered)
            becomeOpen();
        return;
    }
    if (phase_ != Phase::Negotiating || telnet_.pending(Side::Local, telnet::kOptionComPort))
        return;
    if (telnet_.enabled(Side::Local, telnet::kOptionComPort)) {
        phase_ = Phase::Settling;
        deadlineMs_ = clock_.nowMs() + kSettleMs;
        openTimer_.start(kSettleMs);
        sendSettings(true);
        return settleNegotiation();
    }
    failOpening(OpenFailure::NoComPort, address() + ": " + host_ + " port " + std::to_string(tcpPort_) +
                                            " refuses the COM-PORT-OPTION (RFC 2217): it offers no "
                                            "remote serial port there");
}

void Rfc2217Port::openingTimedOut() {
    const std::string where = host_ + " port " + std::to_string(tcpPort_);
    if (phase_ == Phase::Connecting)
        return failOpening(OpenFailure::Unreachable, address() + ": cannot connect to " + where +
                                                         " (no answer within " +
                                                         std::to_string(kConnectMs / 1000) + " s)");
    if (phase_ == Phase::Settling)
        return becomeOpen();
    if (phase_ != Phase::Negotiating)
        return;
    const std::string within = " within " + std::to_string(kNegotiationMs / 1000) + " s";
    if (!telnet_.telnetSeen())
        return failOpening(OpenFailure::NoTelnet,
                           address() + ": " + where +
                               " speaks no Telnet: no answer to the Telnet option offer" + within +
                               " (a plain TCP port?)");
    failOpening(OpenFailure::NoComPort,
                address() + ": " + where + " speaks Telnet but did not take up the COM-PORT-OPTION" + within);
}

void Rfc2217Port::becomeOpen() {
    openTimer_.stop();
    phase_ = Phase::Open;
    wentAway_ = false;
    lineBytes_ = 0;
    lineStamp_ = SteadyClock::now();
}

void Rfc2217Port::socketFailed(QAbstractSocket::SocketError error) {
    // A blocking wait that ran out reports a time-out; that is no fault of the link.
    if (error == QAbstractSocket::SocketTimeoutError)
        return;
    const bool closed = error == QAbstractSocket::RemoteHostClosedError;
    const std::string why = closed ? "" : " (" + socket_.errorString().toStdString() + ")";
    switch (phase_) {
    case Phase::Closed:
        return;
    case Phase::Connecting:
        return failOpening(OpenFailure::Unreachable, address() + ": cannot connect to " + host_ + " port " +
                                                         std::to_string(tcpPort_) + " (" +
                                                         socket_.errorString().toStdString() + ")");
    case Phase::Negotiating:
        return failOpening(OpenFailure::Closed, address() + ": " + host_ +
                                                    " closed the connection during the Telnet negotiation" +
                                                    why);
    case Phase::Settling:
        return failOpening(OpenFailure::Closed,
                           address() + ": " + host_ +
                               " closed the connection when the line was to be set up (is its serial device "
                               "there?)" +
                               why);
    case Phase::Open:
        return lose(address() + ": " + host_ +
                    (closed ? " closed the connection" : ": the connection failed" + why));
    }
}

void Rfc2217Port::expect(const std::string& request, ComPortCommand command, std::string value,
                         std::string name) {
    writeRaw(request);
    // A newer request of a setting replaces the older one; controls are told apart by value.
    std::erase_if(expected_, [&](const Expected& e) {
        return e.command == command && (command != ComPortCommand::SetControl || e.value == value);
    });
    expected_.push_back({command, std::move(value), std::move(name)});
}

// The line settings that differ from those last sent (all of them on a new connection),
// and on a new connection hardware flow control, DTR and RTS on and the modem lines to report.
void Rfc2217Port::sendSettings(bool all) {
    const LineSettings& s = settings_;
    const std::size_t before = expected_.size();
    std::vector<std::string> names;
    const auto add = [&](const std::string& request, ComPortCommand command, std::string value,
                         std::string name) {
        names.push_back(name);
        expect(request, command, std::move(value), std::move(name));
    };
    if (all || s.baud != sent_.baud)
        add(telnet::setBaudRate(std::uint32_t(s.baud)), ComPortCommand::SetBaudRate,
            bigEndian(std::uint32_t(s.baud)), "baud rate " + std::to_string(s.baud));
    if (all || s.dataBits != sent_.dataBits)
        add(telnet::setDataSize(s.dataBits), ComPortCommand::SetDataSize, std::string(1, char(s.dataBits)),
            "data bits " + std::to_string(s.dataBits));
    if (all || s.parity != sent_.parity)
        add(telnet::setParity(s.parity), ComPortCommand::SetParity,
            std::string(1, char(telnet::comPortParity(s.parity))), "parity " + parityName(s.parity));
    if (all || s.stopBits != sent_.stopBits)
        add(telnet::setStopSize(s.stopBits), ComPortCommand::SetStopSize, std::string(1, char(s.stopBits)),
            "stop bits " + std::to_string(s.stopBits));
    if (all) {
        const auto control = [&](telnet::Control value, const char* name) {
            add(telnet::setControl(value), ComPortCommand::SetControl, std::string(1, char(value)), name);
        };
        // RTS used, CTS required, as on the local port.
        control(telnet::Control::FlowHardware, "hardware flow control");
        control(telnet::Control::DtrOn, "DTR on");
        control(telnet::Control::RtsOn, "RTS on");
        writeRaw(telnet::setModemStateMask(kModemStateMask));
    }
    sent_ = s;
    if (expected_.size() == before && !all)
        return;
    note(NoteKind::Negotiation, "asked for " + joined(names));
    confirmTimer_.start(kConfirmMs);
}

void Rfc2217Port::confirm(ComPortCommand command, const std::string& value) {
    const auto it = std::find_if(expected_.begin(), expected_.end(), [&](const Expected& e) {
        return e.command == command && (command != ComPortCommand::SetControl || e.value == value);
    });
    if (it == expected_.end())
        return; // an answer nobody waits for, such as the repeat of one already taken
    if (it->value == value) {
        note(NoteKind::Negotiation, "confirmed " + it->name);
    } else if (reported_.insert(it->name).second) {
        note(NoteKind::Unconfirmed,
             "the far end reports " + reportedValue(command, value) + " for " + it->name + "; going on");
    }
    expected_.erase(it);
}

void Rfc2217Port::reportUnconfirmed() {
    std::vector<std::string> names;
    for (const Expected& e : expected_)
        if (reported_.insert(e.name).second)
            names.push_back(e.name);
    expected_.clear();
    for (const Side side : {Side::Local, Side::Remote}) {
        const std::string name = optionName(side, telnet::kOptionBinary);
        if (telnet_.pending(side, telnet::kOptionBinary) && reported_.insert(name).second)
            names.push_back(name);
    }
    if (!names.empty())
        note(NoteKind::Unconfirmed, "the far end did not confirm " + joined(names) + " within " +
                                        std::to_string(kConfirmMs) + " ms; going on without");
}

void Rfc2217Port::takeIncoming() {
    const QByteArray bytes = socket_.readAll();
    if (bytes.isEmpty())
        return;
    telnet::Received in;
    telnet_.receive(std::string_view(bytes.constData(), std::size_t(bytes.size())), in);
    if (!in.answer.empty())
        writeRaw(in.answer);
    for (const telnet::Notice& notice : in.notices)
        handle(notice);
    settleNegotiation();
    if (!discarding_)
        deliver(in.data);
}

void Rfc2217Port::handle(const telnet::Notice& notice) {
    using Kind = telnet::Notice::Kind;
    if (notice.kind != Kind::ComPortReply) {
        const bool on = notice.kind == Kind::OptionOn;
        const std::string name = optionName(notice.side, notice.code);
        note(NoteKind::Negotiation, name + (on ? ": agreed" : ": refused"));
        if (!on && notice.code == telnet::kOptionBinary && reported_.insert(name).second)
            note(NoteKind::Unconfirmed, "the far end refuses " + name + "; going on");
        return;
    }
    const auto command = ComPortCommand(notice.code);
    switch (command) {
    case ComPortCommand::NotifyModemState:
        if (!notice.value.empty())
            noteModemState(static_cast<unsigned char>(notice.value[0]));
        return;
    case ComPortCommand::SetBaudRate:
    case ComPortCommand::SetDataSize:
    case ComPortCommand::SetParity:
    case ComPortCommand::SetStopSize:
    case ComPortCommand::SetControl:
        confirm(command, notice.value);
        return;
    default:
        return; // purges, masks, the line state and the signature ask nothing of us
    }
}

void Rfc2217Port::noteModemState(unsigned char state) {
    const unsigned char lines = telnet::kModemCts | telnet::kModemDcd;
    const bool changed = !modemStateKnown_ || ((state ^ modemState_) & lines) != 0;
    modemState_ = state;
    modemStateKnown_ = true;
    if (state & telnet::kModemCts)
        ctsEverSet_ = true;
    if (changed)
        note(NoteKind::Negotiation, std::string("modem state: CTS ") +
                                        (state & telnet::kModemCts ? "on" : "off") + ", DCD " +
                                        (state & telnet::kModemDcd ? "on" : "off"));
}

void Rfc2217Port::writeRaw(const std::string& bytes) {
    if (bytes.empty() || socket_.state() != QAbstractSocket::ConnectedState)
        return;
    socket_.write(bytes.data(), qint64(bytes.size()));
    // Hand it to the kernel now; flush() does not wait for the network.
    socket_.flush();
}

void Rfc2217Port::lose(const std::string& reason) {
    close();
    wentAway_ = true;
    if (onLost)
        onLost(reason);
}

void Rfc2217Port::close() {
    phase_ = Phase::Closed;
    openTimer_.stop();
    confirmTimer_.stop();
    expected_.clear();
    if (socket_.state() == QAbstractSocket::ConnectedState)
        socket_.flush();
    socket_.abort();
    wentAway_ = false;
    lineBytes_ = 0;
}

bool Rfc2217Port::isPortAvailable(int) {
    if (isOpen())
        return true;
    if (host_.empty())
        return false;
    QTcpSocket probe;
    probe.connectToHost(QString::fromStdString(host_), quint16(tcpPort_));
    const bool reached = probe.waitForConnected(kConnectMs);
    probe.abort();
    return reached;
}

void Rfc2217Port::applySettings() {
    if (!isOpen())
        return; // sent by the next open()
    if (const auto problem = lineSettingsProblem(settings_)) {
        qWarning("zarvex: %s: %s; the port keeps its previous settings", address().c_str(), problem->c_str());
        settings_ = sent_;
        return;
    }
    // Bytes already on the line went out at the old rate up to now.
    advanceLine();
    sendSettings(false);
}

void Rfc2217Port::advanceLine() {
    const SteadyClock::time_point now = SteadyClock::now();
    if (lineBytes_ > 0 && sent_.baud > 0) {
        // A character is ten bits on the line: start, eight data bits, stop.
        const double seconds = std::chrono::duration<double>(now - lineStamp_).count();
        lineBytes_ = std::max(0.0, lineBytes_ - seconds * sent_.baud / 10.0);
    }
    lineStamp_ = now;
}

int Rfc2217Port::outputUsed() {
    if (!isOpen())
        return 0;
    advanceLine();
    // Bytes Qt still holds are on their way too; the model counts them already.
    const double used = std::max(std::ceil(lineBytes_), double(socket_.bytesToWrite()));
    return int(std::min(used, double(INT_MAX)));
}

bool Rfc2217Port::putString(std::string_view text) {
    return putBlock(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX)));
}

bool Rfc2217Port::putBlock(const char* data, int count) {
    if (!isOpen() || count < 0 || (count > 0 && data == nullptr))
        return false;
    if (count == 0)
        return true;
    advanceLine();
    writeRaw(telnet::escape(std::string_view(data, std::size_t(count))));
    lineBytes_ += count;
    if (onSent)
        onSent(count);
    return true;
}

void Rfc2217Port::flushOutBuffer() {
    // As on the local port: with nothing counted as used there is nothing to discard, and a
    // purge could cut the tail of a block the far end has not yet put on its line.
    if (!isOpen() || outputUsed() == 0)
        return;
    lineBytes_ = 0;
    writeRaw(telnet::purgeData(telnet::Purge::Transmit));
}

void Rfc2217Port::flushInBuffer() {
    SerialPort::flushInBuffer();
    if (!isOpen())
        return;
    // What is on its way goes too, as the local port drops what its device holds: the
    // unit's echo of a command must not count as its reply.
    discarding_ = true;
    takeIncoming();
    for (int i = 0; i < kFlushReads && isOpen() && socket_.waitForReadyRead(0); ++i) {
    }
    discarding_ = false;
    if (isOpen())
        writeRaw(telnet::purgeData(telnet::Purge::Receive));
}

void Rfc2217Port::processCommunications() {
    if (!isOpen())
        return;
    if (socket_.bytesToWrite() > 0)
        socket_.flush();
    // Reads what has arrived (raising readyRead) without waiting for more.
    if (isOpen())
        socket_.waitForReadyRead(0);
}

bool Rfc2217Port::cts() {
    if (!isOpen())
        return false;
    if (ctsEverSet_)
        return (modemState_ & telnet::kModemCts) != 0;
    if (!noModemLinesNoted_) {
        noModemLinesNoted_ = true;
        note(NoteKind::NoModemLines, "the far end has never reported CTS set: taken as a port without "
                                     "modem lines, CTS as set");
    }
    return true;
}

ModemLines Rfc2217Port::modemLines() {
    ModemLines lines;
    if (!isOpen())
        return lines;
    lines.cts = cts();
    lines.known = ctsEverSet_;
    lines.dcd = ctsEverSet_ && (modemState_ & telnet::kModemDcd) != 0;
    return lines;
}

} // namespace zarvex
