// The terminal on the real links: the Qt serial port on a pseudo-terminal made here and
// put on COM 7, and the Qt TCP client against a loopback server. What the unit side
// writes shows in the terminal; what is typed arrives at the unit side byte for byte.

#include "support/com_mapping.h"
#include "support/pseudo_terminal.h"
#include "support/pump.h"
#include "support/real_rig.h"
#include "support/unit_process.h"
#include "ui/line_lights.h"
#include "ui/main_window.h"
#include "ui/terminal_view.h"
#include "window_rig.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

constexpr int kCom = 7;

// The real platform layer with the main window as the main view.
struct RealWindowRig : LoaderRig<QtPlatform, WindowViews> {
    MainWindow& window = view;

    RealWindowRig() { window.connectLogic({state, port, socket, link.keepAliveTimer(), op}); }
    bool pumpUntil(const std::function<bool()>& done) { return test::pumpUntil(clock, done); }
    std::string shown() { return window.terminal().screenText().toStdString(); }
};

TEST(RealLinks, SerialPortOnAPseudoTerminal) {
    PseudoTerminal unit; // the unit's end; the loader opens the other one as COM 7
    ComMapping map({{kCom, unit.slavePath()}});
    RealWindowRig rig;
    rig.port.setComNumber(kCom);
    std::string error;
    ASSERT_TRUE(rig.port.open(&error)) << error;
    rig.window.setLightsMonitoring(true);

    // The lights flash for a moment only: note whether they lit while the bytes went by.
    auto light = [&](const char* name) { return rig.window.findChild<LineLight*>(name); };
    bool rxdLit = false, txdLit = false;
    unit.write("Boot v2.06\r\n\x1b[2J#");
    EXPECT_TRUE(rig.pumpUntil([&] {
        rxdLit = rxdLit || light("rxdLight")->lit();
        return rig.shown() == "Boot v2.06\n^[[2J#";
    })) << rig.shown();
    EXPECT_TRUE(rxdLit) << "RXD";

    QTest::keyClick(&rig.window.terminal(), Qt::Key_V);
    QTest::keyClick(&rig.window.terminal(), Qt::Key_Backspace);
    QTest::keyClick(&rig.window.terminal(), Qt::Key_Return);
    std::string received;
    EXPECT_TRUE(rig.pumpUntil([&] {
        txdLit = txdLit || light("txdLight")->lit();
        received += unit.readAvailable();
        return received.size() >= 5;
    }));
    EXPECT_EQ(received, "v\b \b\r");
    EXPECT_TRUE(txdLit) << "TXD";
    // A pseudo-terminal has no modem lines: CTS and DCD stay unlit.
    EXPECT_FALSE(light("ctsLight")->lit()) << "CTS";
    EXPECT_FALSE(light("dcdLight")->lit()) << "DCD";
}

// A unit that restarts on LOADR and does not come back: the window says what it waits for,
// and the Stop (which sets the run's stop token) ends the wait.
TEST(RealLinks, ALostSerialPortIsWaitedForUntilStop) {
    QTemporaryDir dir;
    const QString link = dir.filePath("unit");
    UnitProcess unit({"--pty", "--link", link, "--reenumerate", "600000"});
    ASSERT_TRUE(unit.started());
    ComMapping map({{kCom, link.toStdString()}});
    RealWindowRig rig;
    rig.link.serialRecovery.seconds = SerialRecovery::kDefaultSeconds;
    rig.port.setComNumber(kCom);
    std::string error;
    ASSERT_TRUE(rig.port.open(&error)) << error;
    QString shownWhileAway;
    QTimer stopButton;
    QObject::connect(&stopButton, &QTimer::timeout, [&] {
        if (rig.window.statusText() != SerialRecovery::kWaitingStatus)
            return;
        shownWhileAway = rig.window.statusText();
        rig.stop.request();
    });
    stopButton.start(20);
    EXPECT_EQ(rig.link.sendAndAwaitPrompt("LOADR\r", '>', promptLimit(SerialTicks{400})),
              PromptResult::Stopped);
    EXPECT_EQ(shownWhileAway, SerialRecovery::kWaitingStatus);
    EXPECT_TRUE(rig.op.messages.empty()) << "a stop is no failure";
}

TEST(RealLinks, TcpClientAgainstALoopbackUnit) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    RealWindowRig rig;
    rig.socket.setAddress("127.0.0.1");
    rig.socket.setPort(server.serverPort());
    std::string error;
    ASSERT_TRUE(rig.socket.open(&error)) << error;
    QTcpSocket* unit = nullptr;
    ASSERT_TRUE(rig.pumpUntil([&] {
        if (!unit && server.hasPendingConnections())
            unit = server.nextPendingConnection();
        return unit && rig.socket.active();
    }));

    unit->write("Boot v2.06\r\n>");
    unit->flush();
    EXPECT_TRUE(rig.pumpUntil([&] { return rig.shown() == "Boot v2.06\n>"; })) << rig.shown();

    rig.window.terminalClear();
    QTest::keyClick(&rig.window.terminal(), Qt::Key_A);
    QTest::keyClick(&rig.window.terminal(), Qt::Key_Return);
    QByteArray received;
    EXPECT_TRUE(rig.pumpUntil([&] {
        received += unit->readAll();
        return received.size() >= 2;
    }));
    EXPECT_EQ(received.toStdString(), "a\r");
    EXPECT_EQ(rig.window.terminal().screen().cursorRow(), 1) << "the local echo ended the line";
    EXPECT_EQ(rig.shown(), "a");
}

} // namespace
