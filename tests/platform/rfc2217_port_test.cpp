// The remote serial port against a real ser2net that serves zarvex-unit's pseudo-terminal
// on 127.0.0.1: the line settings arrive on the terminal, what ser2net does not confirm is
// said once, a far end that refuses or does not speak Telnet is named, and a ser2net that
// goes away is a lost port.

#include "platform/rfc2217_port.h"
#include "platform_helpers.h"
#include "support/ser2net_process.h"
#include "support/unit_process.h"

#include <QTcpServer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>

namespace zarvex::test {
namespace {

using NoteKind = Rfc2217Port::NoteKind;
using OpenFailure = Rfc2217Port::OpenFailure;

// The terminal settings of a pseudo-terminal, read on a descriptor of its own.
std::optional<termios> terminalSettings(const std::string& slave) {
    const int fd = ::open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    termios t{};
    const bool read = ::tcgetattr(fd, &t) == 0;
    ::close(fd);
    return read ? std::optional<termios>(t) : std::nullopt;
}

class Rfc2217PortTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Ser2netProcess::program().isEmpty())
            GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
        unit = std::make_unique<UnitProcess>(QStringList{"--pty"});
        ASSERT_TRUE(unit->started());
        ser2net = std::make_unique<Ser2netProcess>(std::vector<std::string>{unit->where()});
        ASSERT_TRUE(ser2net->started()) << ser2net->error().toStdString();
        port.setAddress("127.0.0.1", ser2net->port());
        port.onNote = [this](NoteKind kind, const std::string& text) { notes[kind].push_back(text); };
        port.onLost = [this](const std::string&) { ++lost; };
    }
    bool openPort() {
        std::string error;
        const bool ok = port.open(&error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }

    QtClock clock;
    std::unique_ptr<UnitProcess> unit;
    std::unique_ptr<Ser2netProcess> ser2net;
    Rfc2217Port port{clock};
    std::map<NoteKind, std::vector<std::string>> notes;
    int lost = 0;
};

TEST_F(Rfc2217PortTest, LineSettingsReachTheFarTerminalAtOpenAndWhileOpen) {
    port.setBaud(57600);
    port.setDataBits(7);
    port.setParity(2);
    port.setStopBits(2);
    ASSERT_TRUE(openPort());
    // The settings go before any data: once the unit has answered a line, they are in force.
    port.putString("\r");
    ASSERT_TRUE(unit->waitForEvents("line", 1, kProcessPatienceMs, [&] { clock.processMessages(); }));
    // A pseudo-terminal keeps the speed and the stop bits; its driver forces 8 data bits
    // without parity, so those two are seen in ser2net's confirmations only.
    auto t = terminalSettings(unit->where());
    ASSERT_TRUE(t);
    EXPECT_EQ(::cfgetospeed(&*t), B57600);
    EXPECT_TRUE(t->c_cflag & CSTOPB);
    ASSERT_TRUE(pumpUntil(
        clock, [&] { return !notes[NoteKind::Unconfirmed].empty(); }, Rfc2217Port::kConfirmMs * 4));
    EXPECT_EQ(port.unconfirmed(), (std::set<std::string>{"DTR on", "RTS on"}));

    port.setBaud(19200);
    port.putString("\r");
    ASSERT_TRUE(unit->waitForEvents("line", 2, kProcessPatienceMs, [&] { clock.processMessages(); }));
    t = terminalSettings(unit->where());
    ASSERT_TRUE(t);
    EXPECT_EQ(::cfgetospeed(&*t), B19200);
}

// ser2net on a pseudo-terminal confirms the line settings and flow control, not DTR and RTS,
// and reports no modem line set.
TEST_F(Rfc2217PortTest, WhatIsNotConfirmedIsSaidOnceAndCtsIsTakenAsSet) {
    ASSERT_TRUE(openPort());
    ASSERT_TRUE(pumpUntil(
        clock, [&] { return !notes[NoteKind::Unconfirmed].empty(); }, Rfc2217Port::kConfirmMs * 4));
    EXPECT_EQ(notes[NoteKind::Unconfirmed].size(), 1u);
    EXPECT_EQ(port.unconfirmed(), (std::set<std::string>{"DTR on", "RTS on"}));
    EXPECT_TRUE(port.cts());
    EXPECT_TRUE(port.cts());
    EXPECT_FALSE(port.modemLines().known);
    EXPECT_EQ(notes[NoteKind::NoModemLines].size(), 1u);
    EXPECT_FALSE(notes[NoteKind::Negotiation].empty());

    // A new connection does not say it again.
    port.close();
    ASSERT_TRUE(openPort());
    pumpUntil(
        clock, [] { return false; }, Rfc2217Port::kConfirmMs * 2);
    EXPECT_EQ(notes[NoteKind::Unconfirmed].size(), 1u);
    EXPECT_TRUE(port.cts());
    EXPECT_EQ(notes[NoteKind::NoModemLines].size(), 1u);
}

TEST_F(Rfc2217PortTest, EveryByteValueGoesOutAndComesBackUnchanged) {
    // In command mode the unit echoes what it takes; a line of every value but CR and LF,
    // with a long run of 0xFF, comes back as sent.
    std::string line;
    for (int i = 0; i < 256; ++i)
        if (i != '\r' && i != '\n')
            line.push_back(char(i));
    line += std::string(200, char(0xFF));
    std::string received;
    port.onReceived = [&](std::string_view bytes) { received.append(bytes); };
    ASSERT_TRUE(openPort());
    port.putString(line);
    EXPECT_TRUE(pumpUntil(clock, [&] { return received.size() >= line.size(); }));
    EXPECT_EQ(received.substr(0, line.size()), line);
}

TEST_F(Rfc2217PortTest, AServerThatGoesAwayIsALostPort) {
    ASSERT_TRUE(openPort());
    ser2net->stop();
    EXPECT_TRUE(pumpUntil(clock, [&] { return lost > 0; }));
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(port.wentAway());
    std::string error;
    EXPECT_FALSE(port.open(&error));
    EXPECT_EQ(port.lastOpenFailure(), OpenFailure::Unreachable) << error;
}

// Far ends that are no remote serial port: each is told apart.
TEST(Rfc2217PortFarEnds, ThoseWithoutTheComPortOptionAreNamed) {
    if (Ser2netProcess::program().isEmpty())
        GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
    UnitProcess unit({"--pty"});
    ASSERT_TRUE(unit.started());
    Ser2netProcess telnetOnly({unit.where()}, false);
    ASSERT_TRUE(telnetOnly.started()) << telnetOnly.error().toStdString();
    // ser2net takes connections for a device that is not there, and closes each once it
    // fails to open it: no port.
    Ser2netProcess withoutDevice({unit.where() + "-gone"});
    ASSERT_TRUE(withoutDevice.started()) << withoutDevice.error().toStdString();
    QTcpServer silent; // takes connections and says nothing
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const struct {
        const char* name;
        int port;
        OpenFailure failure;
    } rows[] = {
        {"plain Telnet", telnetOnly.port(), OpenFailure::NoComPort},
        {"no device behind ser2net", withoutDevice.port(), OpenFailure::Closed},
        {"plain TCP", int(silent.serverPort()), OpenFailure::NoTelnet},
        {"nothing listening", freeLoopbackPort(), OpenFailure::Unreachable},
    };
    for (const auto& row : rows) {
        QtClock clock;
        Rfc2217Port port(clock);
        port.setAddress("127.0.0.1", row.port);
        std::string error;
        EXPECT_FALSE(port.open(&error)) << row.name;
        EXPECT_EQ(port.lastOpenFailure(), row.failure) << row.name << ": " << error;
        EXPECT_FALSE(error.empty()) << row.name;
        EXPECT_FALSE(port.isOpen()) << row.name;
    }
}

} // namespace
} // namespace zarvex::test
