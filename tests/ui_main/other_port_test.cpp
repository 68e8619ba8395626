// The window's Other port on the real platform layer: the loader's port with the computer's
// own serial port behind it, as zarvex-windows builds it. A device path (zarvex-unit's
// pseudo-terminal), a remote serial port through ser2net, the simulated unit and a TCP
// endpoint are opened and probed; a usb: port that matches nothing and a COM entry
// afterwards are told as the COM entries tell; and the menu entry, the dialog and the
// window's terminal work together as the program wires them.

#include "app/loader/loader_app.h"
#include "app/loader/other_port.h"
#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "support/com_mapping.h"
#include "support/fake_views.h"
#include "support/pump.h"
#include "support/ser2net_process.h"
#include "support/unit_process.h"
#include "ui/main_presenter.h"
#include "ui/main_window.h"
#include "ui/other_port_dialog.h"
#include "ui/terminal_view.h"
#include "ui/window_views.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <filesystem>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

struct OtherPortRig {
    ComMapping map{{}}; // no COM number reaches a device of this computer
    RecordingView view;
    RecordingProgress progress;
    RecordingEthernetDialog dialog;
    RecordingInfo info;
    ScriptedOperator op;
    QtClock clock;
    QtSerialPort local{clock};
    SwitchableSerialPort port{clock, local};
    QtClientSocket socket;
    LoaderApp app{{clock, port, socket, op}, {view, view, progress, dialog}, [](int) {}};
    MainPresenter presenter{app.events, view, info};
    std::vector<PortFacts> devices;
    OtherPortOpener opener{app, port, local, [this] { return devices; }};
    LinkStatusEvent shown;
    EventBus::Token token = app.events.subscribe([this](const Event& e) {
        if (const auto* status = std::get_if<LinkStatusEvent>(&e))
            shown = *status;
    });

    OtherPortRig() { app.linkState.prompts.awaited = app.linkState.prompts.normal; }
    ~OtherPortRig() { app.events.unsubscribe(token); }

    void open(const std::string& text, int baud = 38400) {
        const PortReading reading = readPortText(text);
        ASSERT_TRUE(reading.choice) << reading.error;
        opener.open(*reading.choice, baud);
    }
    // A query that must come back from the unit over whatever port is in use.
    std::string version() { return app.link.query("VER", 3, 2000).text; }
};

TEST(OtherPort, ADevicePathIsOpenedAndProbedLikeACom) {
    UnitProcess unit({});
    ASSERT_TRUE(unit.started()) << unit.firstLine();
    OtherPortRig rig;
    rig.open(unit.where(), 115200);
    EXPECT_TRUE(rig.op.messages.empty()) << rig.op.messages.front();
    EXPECT_TRUE(rig.port.isOpen());
    EXPECT_TRUE(rig.port.usingLocal());
    EXPECT_EQ(rig.view.status, "Established communication on " + unit.where());
    EXPECT_EQ(rig.shown.comPort, OtherPortOpener::kNoComNumber);
    EXPECT_EQ(rig.shown.baud, "115200");
    EXPECT_TRUE(rig.shown.serialFound);
    EXPECT_TRUE(rig.view.buttons);
    EXPECT_EQ(rig.port.devicePath(rig.port.comNumber()), unit.where());
    EXPECT_NE(rig.version().find("2.06"), std::string::npos);

    // The device going away reaches the loader's port, so that the wait for its return applies.
    unit.stop();
    EXPECT_TRUE(pumpUntil(rig.clock, [&] { return rig.port.wentAway(); }));
    EXPECT_FALSE(rig.port.isOpen());
}

TEST(OtherPort, TheSimulatedUnitAnswersAndAComEntryPutsTheLocalPortBack) {
    OtherPortRig rig;
    rig.open("sim:version=3.1");
    EXPECT_TRUE(rig.op.messages.empty()) << rig.op.messages.front();
    EXPECT_FALSE(rig.port.usingLocal());
    EXPECT_EQ(rig.view.status, "Established communication on sim:version=3.1");
    EXPECT_TRUE(rig.shown.serialFound);
    EXPECT_NE(rig.version().find("3.1"), std::string::npos);

    // COM16 reaches no device here: the classic message, on the computer's own port.
    rig.open("COM16");
    EXPECT_TRUE(rig.port.usingLocal());
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{
                  "Error! Cannot establish communication using COM 16. Please check RS232 connection"});
    EXPECT_EQ(rig.shown.comPort, "None");
    EXPECT_FALSE(rig.view.buttons);
}

TEST(OtherPort, ARemoteSerialPortStandsBehindTheLoadersPort) {
    UnitProcess unit({});
    ASSERT_TRUE(unit.started()) << unit.firstLine();
    Ser2netProcess server({unit.where()});
    ASSERT_TRUE(server.started()) << server.error().toStdString();
    OtherPortRig rig;
    const std::string where = "rfc2217://127.0.0.1:" + std::to_string(server.port());
    rig.open(where);
    EXPECT_TRUE(rig.op.messages.empty()) << rig.op.messages.front();
    EXPECT_FALSE(rig.port.usingLocal());
    EXPECT_TRUE(rig.shown.serialFound);
    EXPECT_NE(rig.version().find("2.06"), std::string::npos);
}

TEST(OtherPort, AUsbPortThatMatchesNothingIsToldAndNothingOpens) {
    OtherPortRig rig;
    rig.open("usb:serial=NOPE");
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{"Error! no serial port matches usb:serial=NOPE"});
    EXPECT_FALSE(rig.port.isOpen());
}

TEST(OtherPort, ATcpEndpointConnectsTheEthernetLink) {
    UnitProcess unit({"--tcp", "0"});
    ASSERT_TRUE(unit.started()) << unit.firstLine();
    OtherPortRig rig;
    rig.open("tcp://127.0.0.1:" + std::to_string(unit.port()));
    EXPECT_TRUE(pumpUntil(rig.clock, [&] { return rig.shown.ethernetConnected; }));
    EXPECT_EQ(rig.opener.endpointText(), "tcp://127.0.0.1:" + std::to_string(unit.port()));
    EXPECT_FALSE(rig.port.isOpen());
    EXPECT_NE(rig.version().find("2.06"), std::string::npos);
}

// The program's own wiring: the menu entry opens the dialog over the loader's port, and
// the port chosen there is what the window's terminal then talks to.
TEST(OtherPort, TheMenuEntryOpensTheDialogAndTheWindowUsesItsPort) {
    QTemporaryDir folder; // no settings file: start-up on its defaults
    const std::filesystem::path startDir = std::filesystem::current_path();
    std::filesystem::current_path(folder.path().toStdString());
    ComMapping map{{}};
    {
        WindowViewSet views;
        QtClock clock;
        QtSerialPort local(clock);
        SwitchableSerialPort port(clock, local);
        QtClientSocket socket;
        LoaderApp loader({clock, port, socket, views.op()}, views.parts(), [](int) {});
        views.offerOtherPorts(port, local);
        views.start(loader);
        MainWindow* window = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* main = dynamic_cast<MainWindow*>(w); main && main->isVisible())
                    window = main;
            return window != nullptr;
        }));

        bool dialogSeen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<OtherPortDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            dialogSeen = true;
            dialog->setPortText("sim:version=4.2");
            dialog->setBaud(57600);
            dialog->findChild<QPushButton*>("openButton")->click();
        });
        window->findChild<QAction*>("otherPortAction")->trigger();
        ASSERT_TRUE(dialogSeen);
        EXPECT_EQ(window->statusText().toStdString(), "Established communication on sim:version=4.2");
        EXPECT_EQ(window->deviceLabelText(), "sim");
        EXPECT_EQ(window->comNumberLabel(), "-");
        EXPECT_EQ(port.baud(), 57600);
        EXPECT_TRUE(window->scriptButtonsEnabled());

        QTest::keyClicks(&window->terminal(), "VER");
        QTest::keyClick(&window->terminal(), Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->terminal().screenText().contains("4.2"); }))
            << window->terminal().screenText().toStdString();

        // A COM entry goes back to the computer's own ports.
        window->findChild<QAction*>("noPortAction")->trigger();
        EXPECT_TRUE(port.usingLocal());
        EXPECT_EQ(window->deviceLabelText(), "");
        views.stop();
    }
    std::filesystem::current_path(startDir);
}

} // namespace
