// The start-up sequence: the configuration, the search for the unit, and the automatic
// run that ends the program; in virtual time against in-process units.

#include "app/loader/startup.h"
#include "startup/startup_rig.h"

#include <gtest/gtest.h>

#include <optional>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Expected status when no COM port was configured and the search found no unit; it is compared
// whole against the view's status.
const std::string kNoneConfigured =
    "Unable to open Hardware through COM ports. Select new COM port before proceeding";
// Expected status when a port was configured but neither it nor the search answered; the "Com=2"
// case below ends on it.
const std::string kConfiguredFallback =
    "Error opening Hardware via COM ports. Select new COM port/check RS232 connection before proceeding";

// Each case runs start-up on a fresh rig with the given configuration and units. It checks the
// ports opened, the window state and the label, and that the operator was never shown a message.
TEST(FirstShow, FindsTheUnitAndLeavesTheOperatorAtTheWindow) {
    struct Case {
        const char* name;
        std::map<int, std::string> config;
        std::vector<int> units;
        // From the cases: a configured port is opened first, and if no unit answers there the
        // search runs from 1 through the rig's existing ports 1 to 5. With a configured port and
        // no unit found, that port is opened once more at the end, as in {2, 1, 2, 3, 4, 5, 2}.
        std::vector<int> opened; // every port opened, in order
        std::string label;
        bool lights;
        bool comCheckEnabled;
        bool buttons;
        std::string status;
    };
    const std::vector<Case> cases = {
        {"configured 3, unit on 3: only 3 is tried",
         {{1, "Com=COM3"}},
         {3},
         {3},
         "3",
         true,
         false,
         true,
         "Established communication on COM 3"},
        {"configured 3, unit on 5: 3, then the search from 1",
         {{1, "Com=COM3"}},
         {5},
         {3, 1, 2, 3, 4, 5},
         "5",
         true,
         false,
         true,
         "Established communication on COM 5"},
        {"nothing configured: the search starts at 1",
         {},
         {2},
         {1, 2},
         "2",
         true,
         false,
         true,
         "Established communication on COM 2"},
        {"no unit, nothing configured", {}, {}, {1, 2, 3, 4, 5}, "None", false, true, false, kNoneConfigured},
        {"no unit, configured 2: opened again without a probe",
         {{1, "Com=2"}},
         {},
         {2, 1, 2, 3, 4, 5, 2},
         "None",
         false,
         true,
         false,
         kConfiguredFallback},
    };
    // Each case gets its own StartupRig, so ports, view, counters and the temporary folder never
    // carry over between cases.
    for (const Case& c : cases) {
        StartupRig rig;
        rig.config(c.config);
        for (int n : c.units)
            rig.unitOn(n);
        // The search completes inside start(); every check below runs right after it, without
        // pumping the event loop.
        rig.app.startup.start();
        EXPECT_EQ(rig.port.opened, c.opened) << c.name;
        EXPECT_EQ(rig.view.comLabel, c.label) << c.name;
        EXPECT_EQ(rig.view.lights, c.lights) << c.name;
        EXPECT_EQ(rig.view.comCheckEnabled, c.comCheckEnabled) << c.name;
        EXPECT_EQ(rig.view.buttons, c.buttons) << c.name;
        EXPECT_EQ(rig.view.status, c.status) << c.name;
        // The version label is set exactly once per start, whether or not a unit is found.
        EXPECT_EQ(rig.versionLabels, std::vector<std::string>{"Version : 2.06"}) << c.name;
        EXPECT_EQ(rig.splashHides, 1) << c.name;
        EXPECT_TRUE(rig.op.messages.empty()) << c.name;
        // A hundred one-millisecond passes of the virtual clock throw no ProcessEnded here, so
        // pumpUntilEnded returns false.
        EXPECT_FALSE(rig.pumpUntilEnded()) << c.name << ": only the operator ends an interactive run";
    }
}

// Position 2 gives a baud rate the operator is told is invalid, position 15 sets '$' as the
// awaited prompt, and position 25 skips the port search.
TEST(FirstShow, ReadsTheConfigurationBeforeAnyPortAndAwaitsTheLoaderPrompt) {
    StartupRig rig;
    rig.config({{2, "Baud=300"}, {15, "Loader=$"}, {25, "Skip=TRUE"}});
    // Sets serialWatched before start; the lights check below relies on the skipped search leaving
    // what this set unchanged.
    rig.app.ctx.changeLinkStatus([](LinkStatusEvent& shown) { shown.serialWatched = true; });
    rig.app.startup.start();
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{"Error! Baud Rate set in LoaderDefault.ini file is invalid!"});
    EXPECT_EQ(rig.app.linkState.prompts.awaited, '$');
    EXPECT_TRUE(rig.port.opened.empty()) << "skipPortSearch opens no port";
    EXPECT_FALSE(rig.view.buttons);
    EXPECT_TRUE(rig.view.lights) << "the lights stay as they are";
    EXPECT_EQ(rig.splashHides, 1);
}

// A second start() changes nothing: one version label, and port 1 opened once.
TEST(FirstShow, RunsOnceOnly) {
    StartupRig rig;
    rig.unitOn(1);
    rig.app.startup.start();
    rig.app.startup.start();
    EXPECT_EQ(rig.versionLabels.size(), 1u);
    EXPECT_EQ(rig.port.opened, std::vector<int>{1});
}

// Each case installs the nothingToRun hook and checks whether it is called. When it is, it must be
// called once, before any port is opened or written.
TEST(FirstShow, WithoutAWindowNothingToRunIsSaidBeforeAnyPortIsTouched) {
    struct Case {
        const char* name;
        std::optional<std::map<int, std::string>> config; // nullopt: no file at all
        std::string why;                                  // empty: the run goes on
    };
    const std::vector<Case> cases = {
        {"no LoaderDefault.ini", std::nullopt, "Nothing to run: LoaderDefault.ini was not found in "},
        {"automatic mode off", std::map<int, std::string>{{1, "Com=COM1"}}, Startup::kAutomaticModeOff},
        {"automatic mode on", std::map<int, std::string>{{8, "Mode=AUTOMATIC"}}, ""},
    };
    for (const Case& c : cases) {
        StartupRig rig;
        rig.unitOn(1);
        if (c.config)
            rig.config(*c.config);
        std::vector<std::string> said;
        rig.app.startup.nothingToRun = [&](const std::string& why) { said.push_back(why); };
        rig.app.startup.start();
        // An empty why means the run goes on: the hook stays silent and the search opens ports.
        if (c.why.empty()) {
            EXPECT_TRUE(said.empty()) << c.name;
            EXPECT_FALSE(rig.port.opened.empty()) << c.name << ": the search ran";
            continue;
        }
        ASSERT_EQ(said.size(), 1u) << c.name;
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the expected text while the rest may differ.
        EXPECT_EQ(said[0].rfind(c.why, 0), 0u) << c.name << ": " << said[0];
        if (!c.config) {
            // Without the file, the message ends with the rig's temporary folder, where configPath
            // points.
            EXPECT_EQ(said[0], c.why + rig.dir.path().toStdString()) << "names the folder";
        }
        EXPECT_TRUE(rig.port.opened.empty()) << c.name << ": no port search";
        EXPECT_TRUE(rig.port.written.empty()) << c.name;
    }
}

// Skip=TRUE leaves an automatic run without an open port: the fatal message is shown, the script
// writes nothing, and the process ends with status 0.
TEST(AutomaticRun, WithoutAPortShowsTheFatalErrorAndEnds) {
    StartupRig rig;
    rig.unitOn(1);
    rig.automatic("_SC \"HELLO\"\n", {{25, "Skip=TRUE"}});
    rig.app.startup.start();
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{"Error!! COM port communication failed. Please check "
                                       "RS232 connection/INI settings. Exiting application"});
    EXPECT_TRUE(rig.port.opened.empty());
    EXPECT_TRUE(rig.port.written.empty()) << "the script is not run";
    // start() returned normally, so the end is raised only while the event loop is pumped.
    EXPECT_TRUE(rig.pumpUntilEnded());
    EXPECT_EQ(rig.exits, std::vector<int>{0});
    EXPECT_TRUE(rig.view.hidden);
}

TEST(AutomaticRun, RunsTheScriptWithTheWindowDisabledAndThenEnds) {
    StartupRig rig;
    unit::UnitModel& unit = rig.unitOn(2);
    // 4500 bytes of a varying pattern, so the unit's stored image can be compared byte for byte.
    std::string image(4500, '\0');
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 31 + 7);
    const std::string imagePath = rig.writeFile("image.bin", image);
    rig.automatic("; unattended\n_TC \"^M\"\n_QC \"VER\"\n_LP 1\n_LF " + imagePath +
                  "\n_LA 8000\n_LV 1.0\n_CS \"2.06\" _LD\n_FI\n");
    bool disabledDuringRun = false;
    // The hook runs on each pump of the clock during the run; the || keeps the flag set once the
    // window was seen disabled.
    rig.clock.onPump.push_back([&] { disabledDuringRun = disabledDuringRun || !rig.view.windowEnabled; });

    rig.app.startup.start();
    EXPECT_TRUE(rig.exits.empty()) << "the end waits for the event loop";
    ASSERT_EQ(unit.images().size(), 1u);
    EXPECT_EQ(unit.images()[0].verdict, unit::Verdict::Ok);
    EXPECT_EQ(unit.images()[0].bytes, image);
    EXPECT_TRUE(disabledDuringRun);
    EXPECT_TRUE(rig.view.windowEnabled);
    const auto& st = rig.view.statuses;
    const auto uploading = std::find(st.begin(), st.end(), "Uploading file(s). Please wait....");
    ASSERT_NE(uploading, st.end());
    EXPECT_NE(std::find(uploading, st.end(), "SUCCESS. Reading script file complete"), st.end());
    // The last status shown after the run is a single space.
    EXPECT_EQ(st.back(), " ");

    // Two passes of the loop are enough to reach the end here.
    EXPECT_TRUE(rig.pumpUntilEnded(2));
    EXPECT_EQ(rig.exits, std::vector<int>{0});
    EXPECT_TRUE(rig.view.hidden);
}

// Ports 1 and 2 exist with no unit behind them; the search leaves port 2 open and the automatic
// run goes ahead on it. _TC gets no reply, so the script stops before _SC would send NEVER.
TEST(AutomaticRun, PortLeftOpenBySearchWithoutUnitRunsAndTheScriptReportsIt) {
    StartupRig rig;
    rig.port.existing = {1, 2};
    rig.automatic("_TC \"^M\"\n_SC \"NEVER\"\n");
    rig.app.startup.start();
    EXPECT_TRUE(rig.port.isOpen());
    EXPECT_EQ(rig.port.comNumber(), 2);
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{"Error! Unable to get response from unit(_TC)! Exiting script"});
    EXPECT_EQ(rig.port.written.find("NEVER"), std::string::npos);
    EXPECT_TRUE(rig.pumpUntilEnded());
    EXPECT_EQ(rig.exits, std::vector<int>{0});
}

// A missing script file is reported to the operator, yet the exit status stays 0.
TEST(AutomaticRun, FailingScriptStillEndsWithStatusZero) {
    StartupRig rig;
    rig.unitOn(1);
    rig.config({{6, "Script=" + rig.path("missing.sld")}, {8, "Mode=AUTOMATIC"}});
    rig.app.startup.start();
    EXPECT_EQ(rig.op.messages,
              std::vector<std::string>{"Error opening file " + rig.path("missing.sld") + " for read."});
    EXPECT_TRUE(rig.pumpUntilEnded());
    EXPECT_EQ(rig.exits, std::vector<int>{0});
}

} // namespace
