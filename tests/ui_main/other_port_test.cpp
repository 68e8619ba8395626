// The window's Other port on the real platform layer: the loader's port with the computer's
// own serial port behind it, as zarvex-windows builds it. A device path (zarvex-unit's
// pseudo-terminal), the simulated unit and a TCP endpoint are opened and probed; a usb:
// port that matches nothing and a COM entry afterwards are told as the COM entries tell.

#include "app/loader/loader_app.h"
#include "app/loader/other_port.h"
#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "support/com_mapping.h"
#include "support/fake_views.h"
#include "support/pump.h"
#include "support/unit_process.h"
#include "ui/main_presenter.h"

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

} // namespace
