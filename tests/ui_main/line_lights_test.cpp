// The RS-232 line lights: CTS and DCD follow the modem lines while monitoring is on, RXD
// and TXD flash on traffic, and a device without modem lines never lights CTS or DCD.

#include "ui/line_lights.h"
#include "window_rig.h"

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// A pseudo-terminal or adapter without modem lines.
class NoModemLinesPort : public FakeSerialPort {
public:
    using FakeSerialPort::FakeSerialPort;
    // Reports a fixed modem-line set for a device that has no CTS or DCD. The window must then
    // leave those two lights off while still flashing traffic.
    ModemLines modemLines() override { return {true, true, false}; }
};

// The four lights read at one moment, compared as a whole by the defaulted == and printed by the
// operator<< below when a check fails.
struct Lights {
    bool cts, dcd, rxd, txd;
    bool operator==(const Lights&) const = default;
};

Lights lightsOf(WindowRig& rig) {
    auto lit = [&](const char* name) { return rig.control<LineLight>(name)->lit(); };
    return {lit("ctsLight"), lit("dcdLight"), lit("rxdLight"), lit("txdLight")};
}

std::ostream& operator<<(std::ostream& out, const Lights& l) {
    return out << "CTS " << l.cts << " DCD " << l.dcd << " RXD " << l.rxd << " TXD " << l.txd;
}

// Traffic before monitoring lights nothing. Turning monitoring on reads CTS and DCD at once. After
// ctsLow is set, refresh re-reads the lines and CTS goes dark. RXD follows received data once
// messages are processed, and TXD follows onSent. Turning monitoring off clears all four lights.
TEST(LineLights, FollowTheLinesOnlyWhileMonitoring) {
    WindowRig rig;
    rig.openSerial(1, nullptr);
    EXPECT_EQ(lightsOf(rig), (Lights{false, false, false, false})) << "unlit at start";
    rig.port.unitSends("x");
    rig.clock.processMessages();
    EXPECT_EQ(lightsOf(rig), (Lights{false, false, false, false})) << "no monitoring, no lights";

    rig.window.setLightsMonitoring(true);
    EXPECT_EQ(lightsOf(rig), (Lights{true, true, false, false}));
    rig.port.ctsLow = true;
    rig.window.lineLights().refresh();
    EXPECT_FALSE(lightsOf(rig).cts);

    rig.port.unitSends("y");
    rig.clock.processMessages();
    EXPECT_TRUE(lightsOf(rig).rxd);
    rig.port.onSent(3); // bytes handed to the line
    EXPECT_TRUE(lightsOf(rig).txd);

    rig.window.setLightsMonitoring(false);
    EXPECT_EQ(lightsOf(rig), (Lights{false, false, false, false}));
}

// No port has been opened, so even with monitoring on there is no line to show.
TEST(LineLights, ClosedPortShowsNothing) {
    WindowRig rig;
    rig.window.setLightsMonitoring(true);
    EXPECT_EQ(lightsOf(rig), (Lights{false, false, false, false}));
}

// The window is built by hand instead of through WindowRig so that the port can be a
// NoModemLinesPort. The port is made to exist as number 1, selected and opened before monitoring
// starts.
TEST(LineLights, DeviceWithoutModemLinesStillFlashesTraffic) {
    MainWindow window;
    LinkState state;
    RecordingClock clock;
    NoModemLinesPort port(clock);
    FakeClientSocket socket(clock);
    ScriptedOperator op;
    auto keepAlive = clock.createTimer(std::chrono::milliseconds(6010), true);
    window.connectLogic({state, port, socket, *keepAlive, op});
    port.existing.insert(1);
    port.setComNumber(1);
    port.open(nullptr);

    window.setLightsMonitoring(true);
    auto lit = [&](const char* name) { return window.findChild<LineLight*>(name)->lit(); };
    EXPECT_FALSE(lit("ctsLight")) << "CTS";
    EXPECT_FALSE(lit("dcdLight")) << "DCD";
    port.unitSends("z");
    clock.processMessages();
    EXPECT_TRUE(lit("rxdLight")) << "RXD";
    // The received byte still reaches the terminal, even though the device has no modem lines.
    EXPECT_EQ(window.terminal().screenText(), "z") << "the terminal still shows it";
}

} // namespace
