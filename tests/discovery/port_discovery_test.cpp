// Finding the unit on the serial ports, in virtual time against in-process ports: the
// probe of one port, the search, the fallback to the configured port and the RS-232
// menu entries.

#include "support/rig.h"
#include "unit_model.h"

#include <gtest/gtest.h>

#include <QTime>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Records the information window's showing and hiding in one sequence.
class InfoLog : public PortCheckView {
public:
    // Notice texts and "hide" share one vector, so a test can compare the exact show/hide order.
    std::vector<std::string> events;
    // The tests require this to be false after every probe, including probes that never showed
    // anything.
    bool visible = false;
    void showNotice(const std::string& text) override {
        events.push_back(text);
        visible = true;
    }
    void hideNotice() override {
        events.push_back("hide");
        visible = false;
    }
};

// A port that exists but whose opening fails, as one that another program grabs
// between the availability check and the open.
class GrabbedPorts : public FakeSerialPort {
public:
    using FakeSerialPort::FakeSerialPort;
    // Port numbers whose open fails even though they exist and report as available.
    std::set<int> grabbed;
    // Number 0 and negative numbers never count as available, whatever `existing` holds.
    bool isPortAvailable(int n) override { return n > 0 && existing.count(n); }
    bool open(std::string* error) override {
        // Fails without writing to `error`, before the base port opens anything.
        if (grabbed.count(comNumber()))
            return false;
        return FakeSerialPort::open(error);
    }
};

// The in-process rig with ports that can be grabbed and the logging information window.
struct GrabbedPlatform : VirtualPlatform {
    using SerialPort = GrabbedPorts;
};
// Swaps the information window for InfoLog, so rig.info records what discovery shows and hides.
struct InfoLogViews : RecordingViews {
    using PortCheckView = InfoLog;
};

struct DiscoveryRig : LoaderRig<GrabbedPlatform, InfoLogViews> {
    // The rig owns one model per port number. The peer lambdas refer to these models, so the
    // models must outlive every probe.
    std::map<int, std::unique_ptr<unit::UnitModel>> units;

    // By default ports 1 to 4 exist and none has a device.
    explicit DiscoveryRig(std::set<int> existing = {1, 2, 3, 4}) {
        port.existing = std::move(existing);
        // When discovery reports itself closed, the rig's progress display is hidden.
        discovery.onClosed = [this] { progress.hide(); };
    }

    // Marks port n as existing and wires it so that bytes written on n go to the model's receive,
    // with its reply read back.
    unit::UnitModel& unitOn(int n, unit::UnitConfig config = {}) {
        port.existing.insert(n);
        auto& unit = units[n] = std::make_unique<unit::UnitModel>(config);
        // The capture binds the model itself, not the unique_ptr, so the reference stays valid
        // while the map owns it.
        port.peers[n] = [&u = *unit](std::string_view bytes) { return u.receive(bytes); };
        return *unit;
    }
    // A port with a device on it that never answers.
    void silentOn(int n) { port.existing.insert(n); }
};

// For example, notice(3, 9600) gives "Checking COM Port 3, Baud 9600. Please wait....".
std::string notice(int n, int baud = 38400) {
    return "Checking COM Port " + std::to_string(n) + ", Baud " + std::to_string(baud) + ". Please wait....";
}

// Config for a unit that answers with only the given prompt character.
unit::UnitConfig onlyPrompt(char c) {
    unit::UnitConfig config;
    config.onlyPrompt = c;
    return config;
}

// A probe without an answer waits twice 8 ticks of 55 ms.
constexpr std::int64_t kFailedProbeMs = 2 * 8 * 55;

// probePort returns 1 when a unit answers, 0 when the port opens but stays silent, -1 when the
// port is unavailable (port 0 included), and -2 when the open fails.
TEST(CheckCom, ResultAndWhatTheOperatorSees) {
    struct Case {
        const char* name;
        int n;
        std::function<void(DiscoveryRig&)> setup;
        int result;
        std::vector<std::string> info;
        std::vector<std::string> messages;
        bool portOpen;
        char awaited;
    };
    // In the -1 cases the notice never shows. In the -2 case it shows and hides with the "being
    // used" note.
    const std::vector<Case> cases = {
        {"unit at its normal prompt",
         2,
         [](DiscoveryRig& r) { r.unitOn(2); },
         1,
         {notice(2), "hide"},
         {},
         true,
         '#'},
        {"unit answering only its loader prompt",
         2,
         [](DiscoveryRig& r) { r.unitOn(2, onlyPrompt('>')); },
         1,
         {notice(2), "hide"},
         {},
         true,
         '>'},
        {"device that never answers",
         2,
         [](DiscoveryRig& r) { r.silentOn(2); },
         0,
         {notice(2), "hide"},
         {},
         true,
         '>'},
        {"device gone under the probe",
         2,
         [](DiscoveryRig& r) {
             // The first write removes the device and gets no reply. The probe then ends with the
             // port closed and the plain "not responding" note.
             r.silentOn(2);
             r.port.peers[2] = [&r](std::string_view) {
                 r.port.deviceGoesAway(2);
                 return std::string();
             };
         },
         0,
         {notice(2), "hide"},
         {"Note: COM Port #2 is not responding."},
         false,
         '>'},
        {"no such port", 2, [](DiscoveryRig& r) { r.port.existing = {1}; }, -1, {}, {}, false, '\0'},
        {"port 0", 0, [](DiscoveryRig& r) { r.port.existing.insert(0); }, -1, {}, {}, false, '\0'},
        {"port grabbed before the open",
         2,
         [](DiscoveryRig& r) {
             // The unit would answer, but the grab makes the open fail, so nothing is written and
             // no prompt is awaited.
             r.unitOn(2);
             r.port.grabbed.insert(2);
         },
         -2,
         {notice(2), "hide"},
         {"Note: COM Port #2 is not responding/being used by other applications."},
         false,
         '\0'},
    };
    // A fresh rig per case, so no port state or log carries over between cases.
    for (const Case& c : cases) {
        DiscoveryRig rig;
        c.setup(rig);
        EXPECT_EQ(rig.discovery.probePort(c.n), c.result) << c.name;
        EXPECT_EQ(rig.info.events, c.info) << c.name;
        EXPECT_EQ(rig.op.messages, c.messages) << c.name;
        EXPECT_EQ(rig.port.isOpen(), c.portOpen) << c.name;
        EXPECT_EQ(rig.state.prompts.awaited, c.awaited) << c.name;
        EXPECT_FALSE(rig.info.visible) << c.name;
        // Only a result of 1 sets the label, last port, serial link and status, and turns the
        // Ethernet entry off.
        const bool found = c.result == 1;
        EXPECT_EQ(rig.view.comLabel, found ? "2" : "None") << c.name;
        EXPECT_EQ(rig.state.lastComPort, found ? 2 : 0) << c.name;
        EXPECT_EQ(rig.state.linkKind, found ? LinkKind::Serial : LinkKind::None) << c.name;
        EXPECT_EQ(rig.view.ethernetEnabled, !found) << c.name;
        EXPECT_EQ(rig.view.status, found ? "Established communication on COM 2" : "") << c.name;
    }
}

// A silent port gets one carriage return per prompt wait. That is "\r\r" and at least 2*8*55 = 880
// ms of virtual time, with under 100 ms more.
TEST(CheckCom, ProbeIsACarriageReturnAndGivesUpAfterEightTicksPerPrompt) {
    DiscoveryRig rig;
    rig.silentOn(3);
    // The notice shows the port's current rate, here 9600 instead of 38400.
    rig.port.setBaud(9600);
    EXPECT_EQ(rig.discovery.probePort(3), 0);
    EXPECT_EQ(rig.port.written, "\r\r");
    EXPECT_EQ(rig.info.events.front(), notice(3, 9600));
    EXPECT_GE(rig.clock.nowMs(), kFailedProbeMs);
    EXPECT_LT(rig.clock.nowMs(), kFailedProbeMs + 100);
}

// Ports 1 and 2 do not exist, so they are neither opened nor announced. Port 3 is the only notice.
TEST(ProcessCom, SearchStopsAtTheFirstPortThatAnswers) {
    DiscoveryRig rig({3});
    rig.unitOn(3);
    EXPECT_EQ(rig.discovery.searchPorts(), 1);
    EXPECT_EQ(rig.port.opened, std::vector<int>{3}); // 1 and 2 skipped without opening anything
    EXPECT_EQ(rig.info.events, (std::vector<std::string>{notice(3), "hide"}));
    EXPECT_EQ(rig.view.comLabel, "3");
    EXPECT_TRUE(rig.discovery.comChecked());
    EXPECT_FALSE(rig.view.busy);
    EXPECT_TRUE(rig.port.isOpen());
}

// Ports 1 to 3 each fail after at least 880 ms before port 4 answers. That makes 2640 ms or more
// in total, but under 2940.
TEST(ProcessCom, ShowsTheNoticeOncePerPortAndHidesItBetween) {
    DiscoveryRig rig;
    rig.unitOn(4);
    EXPECT_EQ(rig.discovery.searchPorts(), 1);
    EXPECT_EQ(rig.info.events, (std::vector<std::string>{notice(1), "hide", notice(2), "hide", notice(3),
                                                         "hide", notice(4), "hide"}));
    EXPECT_EQ(rig.port.opened, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(rig.port.comNumber(), 4);
    EXPECT_GE(rig.clock.nowMs(), 3 * kFailedProbeMs);
    EXPECT_LT(rig.clock.nowMs(), 3 * kFailedProbeMs + 300);
}

// `opened` lists only opens that succeed, so 14 is absent. Port 15 is never tried, and the failed
// open on 14 leaves no port open.
TEST(ProcessCom, NoUnitAnywhereLeavesTheLastOpenablePortOpen) {
    DiscoveryRig rig({1, 2, 5, 14, 15});
    rig.port.grabbed = {14};
    EXPECT_EQ(rig.discovery.searchPorts(), -1);
    EXPECT_EQ(rig.port.opened, (std::vector<int>{1, 2, 5})); // 15 is left to the menu
    EXPECT_FALSE(rig.port.isOpen());                         // the grabbed 14 closed the port
    EXPECT_EQ(rig.op.messages, std::vector<std::string>{
                                   "Note: COM Port #14 is not responding/being used by other applications."});

    // With no grab, the last port that opened (5) stays open, but the label stays "None" and the
    // box unchecked.
    DiscoveryRig quiet({1, 2, 5});
    EXPECT_EQ(quiet.discovery.searchPorts(), -1);
    EXPECT_TRUE(quiet.port.isOpen());
    EXPECT_EQ(quiet.port.comNumber(), 5);
    EXPECT_EQ(quiet.view.comLabel, "None");
    EXPECT_FALSE(quiet.discovery.comChecked());
    EXPECT_FALSE(quiet.view.busy);
    EXPECT_TRUE(quiet.op.messages.empty());
}

// openConfiguredPort never probes. It only reopens or keeps a port and reports the fallback
// status.
TEST(OpenConfiguredCom, FallsBackWithoutProbing) {
    struct Case {
        const char* name;
        int configured;
        std::optional<int> openBefore; // port left open by the search
        std::set<int> existing;
        std::string status;
        bool open;
        int number;
        std::string label;
    };
    const std::string none =
        "Unable to open Hardware through COM ports. Select new COM port before proceeding";
    const std::string error =
        "Error opening Hardware via COM ports. Select new COM port/check RS232 connection before proceeding";
    // A configured port that opens gets its label only when no other port was open. A missing
    // configured port keeps whatever state the port already had.
    const std::vector<Case> cases = {
        {"nothing configured", 0, 4, {1, 2, 3, 4}, none, true, 4, "None"},
        {"configured port, port closed", 3, std::nullopt, {1, 2, 3, 4}, error, true, 3, "3"},
        {"configured port, another one open", 3, 4, {1, 2, 3, 4}, error, true, 3, "None"},
        {"configured port missing, another one open", 9, 4, {1, 2, 3, 4}, error, true, 4, "None"},
        {"configured port missing, port closed on a missing number",
         9,
         std::nullopt,
         {1},
         error,
         false,
         9,
         "None"},
    };
    for (const Case& c : cases) {
        DiscoveryRig rig(c.existing);
        // Without a port left open, the port sits closed on number 9, which exists only in the
        // last case's absence.
        if (c.openBefore) {
            rig.port.setComNumber(*c.openBefore);
            rig.port.open(nullptr);
        } else {
            rig.port.setComNumber(9);
        }
        rig.ctx.changeLinkStatus([](LinkStatusEvent& shown) { shown.serialWatched = true; });
        rig.state.configuredComPort = c.configured;
        rig.discovery.openConfiguredPort();
        EXPECT_EQ(rig.view.status, c.status) << c.name;
        EXPECT_EQ(rig.port.isOpen(), c.open) << c.name;
        EXPECT_EQ(rig.port.comNumber(), c.number) << c.name;
        EXPECT_EQ(rig.view.comLabel, c.label) << c.name;
        EXPECT_FALSE(rig.view.buttons) << c.name;
        // Only a configured port turns the lights off. With nothing configured they keep their
        // earlier value.
        EXPECT_EQ(rig.view.lights, c.configured == 0) << c.name; // the early return leaves the lights
        // No bytes and no messages in any case, which confirms that no probe ran.
        EXPECT_TRUE(rig.port.written.empty()) << c.name;
        EXPECT_TRUE(rig.op.messages.empty()) << c.name;
    }
}

// selectPort(5) first shows a checking status, then reports success or failure. The label, buttons
// and lights depend only on whether the port opened.
TEST(SelectCom, ReportsTheOutcomeOfTheProbe) {
    struct Case {
        const char* name;
        std::function<void(DiscoveryRig&)> setup;
        std::string label;
        bool buttons;
        bool lights;
        std::vector<std::string> messages;
    };
    const std::string error =
        "Error! Cannot establish communication using COM 5. Please check RS232 connection";
    // A silent unit still counts as failed, yet the opened port keeps label "5" with buttons and
    // lights on.
    const std::vector<Case> cases = {
        {"unit answers", [](DiscoveryRig& r) { r.unitOn(5); }, "5", true, true, {}},
        {"port open, unit silent", [](DiscoveryRig& r) { r.silentOn(5); }, "5", true, true, {error}},
        {"no such port", [](DiscoveryRig&) {}, "None", false, false, {error}},
        {"port cannot be opened",
         [](DiscoveryRig& r) {
             r.silentOn(5);
             r.port.grabbed = {5};
         },
         "None",
         false,
         false,
         {"Note: COM Port #5 is not responding/being used by other applications.", error}},
    };
    for (const Case& c : cases) {
        DiscoveryRig rig;
        c.setup(rig);
        // The dialog, terminal and lights are preset so the test can see selectPort hide, clear
        // and light them.
        rig.dialog.visible = true;
        rig.view.terminal = "old output";
        rig.view.lights = false;
        rig.discovery.selectPort(5);
        // A case fails exactly when it expects messages. Only success clears the terminal once and
        // checks the box.
        const bool failed = !c.messages.empty();
        EXPECT_EQ(rig.view.statuses.front(), "Checking COM 5.... Please wait.... ") << c.name;
        EXPECT_EQ(rig.view.status, failed
                                       ? "Unable to open Hardware thru COM ports. Select new COM port/check "
                                         "RS232 connection before proceeding"
                                       : "Established communication on COM 5")
            << c.name;
        EXPECT_EQ(rig.op.messages, c.messages) << c.name;
        EXPECT_EQ(rig.view.comLabel, c.label) << c.name;
        EXPECT_EQ(rig.view.buttons, c.buttons) << c.name;
        EXPECT_EQ(rig.view.lights, c.lights) << c.name;
        EXPECT_EQ(rig.view.terminalClears, failed ? 0 : 1) << c.name;
        EXPECT_EQ(rig.discovery.comChecked(), !failed) << c.name;
        EXPECT_FALSE(rig.dialog.visible) << c.name;
        EXPECT_FALSE(rig.view.busy) << c.name;
    }
}

// A failed select leaves no successful port behind, so "Never" is named. selectNoPort still closes
// the port, resets the number to 0 and hides the progress display.
TEST(NoneMenu, ClosesThePortAndNamesTheLastGoodOne) {
    DiscoveryRig before;
    before.silentOn(2);
    before.discovery.selectPort(2);
    before.progressDisplay.visible = true;
    before.discovery.selectNoPort();
    EXPECT_EQ(before.view.status, "Note: Last successful COM port used is: Never");
    EXPECT_FALSE(before.port.isOpen());
    EXPECT_EQ(before.port.comNumber(), 0);
    EXPECT_EQ(before.view.comLabel, "None");
    EXPECT_TRUE(before.view.ethernetEnabled);
    EXPECT_FALSE(before.view.buttons);
    EXPECT_FALSE(before.progressDisplay.visible);

    // A successful select turns Ethernet off and records port 3. Choosing None then names 3 and
    // turns Ethernet back on.
    DiscoveryRig after;
    after.unitOn(3);
    after.discovery.selectPort(3);
    EXPECT_FALSE(after.view.ethernetEnabled);
    after.discovery.selectNoPort();
    EXPECT_EQ(after.view.status, "Note: Last successful COM port used is: 3");
    EXPECT_FALSE(after.port.isOpen());
    EXPECT_TRUE(after.view.ethernetEnabled);
}

// On success the check menu entry is turned off while the lights and buttons come on.
TEST(SearchMenu, SuccessTurnsTheButtonsOnAndFailureFallsBack) {
    DiscoveryRig found;
    found.unitOn(2);
    found.view.buttons = false;
    found.discovery.searchAllPorts();
    EXPECT_FALSE(found.view.comCheckEnabled);
    EXPECT_TRUE(found.view.lights);
    EXPECT_TRUE(found.view.buttons);

    // With no unit, the search leaves port 4 (the last one openable) open and shows the same text
    // as a fallback with nothing configured.
    DiscoveryRig failed;
    failed.discovery.searchAllPorts();
    EXPECT_TRUE(failed.port.isOpen());
    EXPECT_EQ(failed.port.comNumber(), 4);
    EXPECT_FALSE(failed.view.buttons);
    EXPECT_TRUE(failed.view.comCheckEnabled);
    EXPECT_EQ(failed.view.status,
              "Unable to open Hardware through COM ports. Select new COM port before proceeding");
}

// For every listed rate, only the port rate and its label change: nothing is written, announced or
// shown as status.
TEST(BaudMenu, SetsTheRateWithoutProbing) {
    for (int baud : {1200, 2400, 9600, 19200, 38400, 57600, 115200}) {
        DiscoveryRig rig;
        rig.unitOn(1);
        rig.port.setComNumber(1);
        rig.port.open(nullptr);
        rig.discovery.selectBaud(baud);
        EXPECT_EQ(rig.port.baud(), baud);
        EXPECT_EQ(rig.view.baudLabel, std::to_string(baud));
        EXPECT_TRUE(rig.port.written.empty()) << baud;
        EXPECT_TRUE(rig.info.events.empty()) << baud;
        EXPECT_TRUE(rig.view.statuses.empty()) << baud;
    }
}

// Checking the box searches only when no port is open. Unchecking it closes the port.
TEST(ComCheckBox, CheckingSearchesAndUncheckingCloses) {
    DiscoveryRig found;
    found.unitOn(2);
    found.discovery.setComChecked(true);
    EXPECT_TRUE(found.discovery.comChecked());
    EXPECT_TRUE(found.port.isOpen());
    EXPECT_EQ(found.port.comNumber(), 2);
    found.discovery.setComChecked(false);
    EXPECT_FALSE(found.port.isOpen());

    // The failed search leaves the box unchecked, closes port 4 and gives a single message.
    DiscoveryRig none;
    none.discovery.setComChecked(true);
    EXPECT_FALSE(none.discovery.comChecked());
    EXPECT_FALSE(none.port.isOpen()); // the search left port 4 open; unchecking closed it
    EXPECT_EQ(none.op.messages,
              std::vector<std::string>{"Unable to use Com Ports. Please make sure no one else is "
                                       "using the Hardware thru the Com Ports"});

    DiscoveryRig open;
    open.silentOn(3);
    open.port.setComNumber(3);
    open.port.open(nullptr);
    open.discovery.setComChecked(true); // a port is open already: no search
    EXPECT_TRUE(open.info.events.empty());
    EXPECT_TRUE(open.discovery.comChecked());
}

// The count text is parsed so that "3" sends three commands, while "0" and the non-numeric "abc"
// send none.
TEST(TimingTest, SendsTheCommandCountTimesAndTimesTheRun) {
    for (const auto& [count, sends] :
         std::vector<std::pair<std::string, int>>{{"3", 3}, {"0", 0}, {"abc", 0}}) {
        DiscoveryRig rig;
        rig.unitOn(1);
        rig.port.setComNumber(1);
        rig.port.open(nullptr);
        // Each reply is delayed 70 ms, so three sends take at least 210 ms of virtual time.
        rig.port.replyDelayMs = 70;
        // Awaiting '#' makes each send wait for the unit's normal prompt.
        rig.state.prompts.awaited = '#';
        const auto start = rig.clock.nowMs();
        const auto texts = rig.discovery.runTimingTest(count);
        std::string expected;
        for (int i = 0; i < sends; ++i)
            expected += "OTPM? 1\r";
        EXPECT_EQ(rig.port.written, expected) << count;
        const QTime from = QTime::fromString(QString::fromStdString(texts.start), "HH:mm:ss.zzz");
        const QTime to = QTime::fromString(QString::fromStdString(texts.end), "HH:mm:ss.zzz");
        ASSERT_TRUE(from.isValid() && to.isValid()) << texts.start << " " << texts.end;
        // Adding a day before the modulo keeps the span positive across midnight. For example,
        // 23:59:59.900 to 00:00:00.110 gives -86399790 + 86400000 = 210.
        const int measured = (from.msecsTo(to) + 86400000) % 86400000; // across midnight too
        // The printed times must span exactly the virtual time spent in runTimingTest.
        EXPECT_EQ(measured, rig.clock.nowMs() - start) << count;
        EXPECT_GE(measured, sends * 70) << count;
    }
}

} // namespace
