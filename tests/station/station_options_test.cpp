// The station's command line, its slots file, and the phase it reads from a run's
// transcript: tables of cases, no process started.

#include "app/station/port_watch.h"
#include "app/station/station_options.h"
#include "app/station/unit_phase.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zarvex;

namespace {

struct OptionsCase {
    const char* name;
    std::vector<std::string> args;
    std::string error; // a part of the message; empty: understood
};

TEST(StationOptions, CommandLines) {
    const std::vector<OptionsCase> cases = {
        {"two slots", {"load.sld", "--slot", "a=COM1", "--slot", "b=tcp://10.0.0.2:23"}, ""},
        {"run options pass", {"--baud", "115200", "load.sld", "--slot=a=/dev/ttyUSB0", "--answer", "ok"}, ""},
        {"no slot", {"load.sld"}, "needs a slot"},
        {"no script", {"--slot", "a=COM1"}, "station needs a script"},
        {"two scripts", {"a.sld", "b.sld", "--slot", "a=COM1"}, "one script"},
        {"slot without port", {"load.sld", "--slot", "a="}, "needs a port"},
        {"slot without =", {"load.sld", "--slot", "COM1"}, "NAME=PORT"},
        {"slot name is a path", {"load.sld", "--slot", "../x=COM1"}, "names a folder"},
        {"slot named twice", {"load.sld", "--slot", "a=COM1", "--slot", "a=COM2"}, "given twice"},
        {"jobs zero", {"load.sld", "--slot", "a=COM1", "--jobs", "0"}, "--jobs"},
        {"jobs not a number", {"load.sld", "--slot", "a=COM1", "--jobs", "many"}, "--jobs"},
        {"port is the station's", {"load.sld", "--slot", "a=COM1", "-p", "COM2"}, "sets -p"},
        {"json is the station's", {"load.sld", "--slot", "a=COM1", "--json", "x.json"}, "sets --json"},
        {"unknown run option", {"load.sld", "--slot", "a=COM1", "--colour"}, "unknown option '--colour'"},
        {"bad run value", {"load.sld", "--slot", "a=COM1", "--answer", "maybe"}, "--answer"},
        {"value missing", {"load.sld", "--slot"}, "--slot needs a value"},
        {"slots twice over", {"load.sld", "--slot", "a=COM1", "--slots-from", "f"}, "not both"},
    };
    for (const OptionsCase& c : cases) {
        const ParsedStationOptions parsed = parseStationOptions(c.args);
        if (c.error.empty())
            EXPECT_EQ(parsed.error, "") << c.name;
        else
            EXPECT_NE(parsed.error.find(c.error), std::string::npos) << c.name << ": " << parsed.error;
    }
}

// A slot's port is read as its run would read --port: a bad one stops the station before
// any unit runs. An IPv6 address keeps its brackets in the slot's port text.
TEST(StationOptions, SlotPortsAreReadAsRunPorts) {
    const struct {
        const char* port;
        bool taken;
    } cases[] = {
        {"tcp://[::1]:5000", true},
        {"tcp://unit.local:5000", true},
        {"tcp://192.168.1.20:5000", true},
        {"sim:silent", true},
        {"/dev/ttyUSB0", true},
        {"foo://x", false},
        {"rfc2217://unit:4000", false},
        {"tcp://::1:5000", false},
        {"tcp://unit", false},
        {"COM17", false},
    };
    for (const auto& c : cases) {
        const ParsedStationOptions parsed =
            parseStationOptions({"load.sld", "--slot", std::string("a=") + c.port});
        EXPECT_EQ(parsed.error.empty(), c.taken) << c.port << ": " << parsed.error;
        if (c.taken) {
            EXPECT_EQ(parsed.options.unitSlots.at(0).port, c.port);
        }
    }
}

TEST(StationOptions, WhatGoesWhere) {
    const ParsedStationOptions parsed = parseStationOptions(
        {"-b", "921600", "load.sld", "--slot", "a=COM3", "--jobs", "2", "--loop", "--out", "o", "--station",
         "line-2", "--results", "r.sqlite", "--answer", "ok", "--", "-odd"});
    ASSERT_EQ(parsed.error, "run takes one script, not 'load.sld' and '-odd'");
    const ParsedStationOptions good =
        parseStationOptions({"-b", "921600", "load.sld", "--slot", "a=COM3", "--jobs", "2", "--loop", "--out",
                             "o", "--station", "line-2", "--results", "r.sqlite", "--answer", "ok"});
    ASSERT_EQ(good.error, "");
    const StationOptions& o = good.options;
    EXPECT_EQ(o.script, "load.sld");
    EXPECT_EQ(o.runArgs, (std::vector<std::string>{"-b", "921600", "load.sld", "--answer", "ok"}));
    ASSERT_EQ(o.unitSlots.size(), 1u);
    EXPECT_EQ(o.unitSlots[0].port, "COM3");
    EXPECT_EQ(o.jobs, 2);
    EXPECT_TRUE(o.loop);
    EXPECT_EQ(o.outDir, "o");
    EXPECT_EQ(o.station, "line-2");
    EXPECT_EQ(o.results, "r.sqlite");
}

TEST(StationOptions, SlotsFile) {
    QTemporaryDir dir;
    struct Case {
        const char* name;
        QByteArray text;
        std::size_t count;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"comments and blanks", "# rack 1\n\na /dev/ttyUSB0   # left\nb\ttcp://10.0.0.9:23\n", 2, ""},
        {"one word", "a /dev/ttyUSB0\nb\n", 0, "slots.txt:2: give NAME PORT"},
        {"three words", "a /dev/ttyUSB0 extra\n", 0, "slots.txt:1: give NAME PORT"},
        {"only comments", "# nothing\n", 0, "no slots"},
        {"bad name", "a/b COM1\n", 0, "names a folder"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath("slots.txt");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        std::string error;
        const std::vector<StationSlot> found = readSlotsFile(path.toStdString(), error);
        EXPECT_EQ(found.size(), c.count) << c.name;
        if (c.error.empty())
            EXPECT_EQ(error, "") << c.name;
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
    }
    std::string error;
    EXPECT_TRUE(readSlotsFile(dir.filePath("missing").toStdString(), error).empty());
    EXPECT_NE(error.find("cannot read the slots"), std::string::npos);
}

TEST(UnitPhaseFromTranscript, EachEventMovesThePhase) {
    struct Step {
        const char* line;
        const char* phase;
    };
    const std::vector<Step> steps = {
        {"2026-12-12T10:00:00.000Z EV run /tmp/load.sld", "probing"},
        {"2026-12-12T10:00:00.010Z TX \\r", "probing"},
        {"2026-12-12T10:00:00.050Z EV script started", "loader"},
        {"2026-12-12T10:00:01.000Z RX EV block 1/2 2000 bytes", "loader"}, // the unit's words, not an event
        {"2026-12-12T10:00:01.000Z EV load started /tmp/fw.bin", "loading 0 %"},
        {"2026-12-12T10:00:01.100Z EV load header sent", "loading 0 %"},
        {"2026-12-12T10:00:01.200Z EV block 1/4 2000 bytes", "loading 25 %"},
        {"2026-12-12T10:00:01.400Z EV block 2/4 2000 bytes", "loading 50 %"},
        {"2026-12-12T10:00:01.600Z EV block 3/4 garbage", "loading 50 %"},
        {"2026-12-12T10:00:01.800Z EV block 4/4 2000 bytes", "waiting for prompt"},
        {"2026-12-12T10:00:02.800Z EV load ended ok, 8000 bytes sent", "loader"},
        {"2026-12-12T10:00:02.900Z EV run ended ok, exit 0", "done"},
    };
    UnitPhase phase;
    for (const Step& step : steps) {
        phase.take(step.line);
        EXPECT_EQ(phase.text(), step.phase) << step.line;
    }
    // 4000 bytes after the first block in 0.6 s.
    EXPECT_NEAR(phase.bytesPerSecond(), 4000 / 0.6, 1.0);
}

TEST(UnitPhaseFromTranscript, OddLinesChangeNothing) {
    UnitPhase phase;
    for (const char* line :
         {"", "no space", "2026 EV", "2026-12-12T10:00:00.000Z EV block 9/0 1 bytes",
          "2026-12-12T10:00:00.000Z EV block -1/2 1 bytes", "x EV block 99999999999999999999/1 1 "})
        phase.take(line);
    EXPECT_EQ(phase.text(), "probing");
    EXPECT_EQ(phase.bytesPerSecond(), 0);
}

} // namespace

// --loop sees a usb: unit attached while exactly one device matches it, and a path while
// it exists.
TEST(PortWatch, UsbAndPathPorts) {
    std::vector<PortFacts> ports;
    PortWatch usb("usb:serial=FT01", [&] { return ports; });
    usb.look();
    EXPECT_EQ(usb.present(), false);
    PortFacts one;
    one.device = "/dev/ttyUSB0";
    one.serialNumber = "FT01";
    ports = {one};
    usb.look();
    EXPECT_EQ(usb.present(), true);
    PortFacts other = one;
    other.device = "/dev/ttyUSB1";
    ports = {one, other}; // two matches: not one unit to run
    usb.look();
    EXPECT_EQ(usb.present(), false);

    QTemporaryDir dir;
    const QString path = dir.filePath("unit");
    PortWatch byPath(path.toStdString());
    byPath.look();
    EXPECT_EQ(byPath.present(), false);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    byPath.look();
    EXPECT_EQ(byPath.present(), true);
    EXPECT_TRUE(PortWatch::unwatchableReason("usb:serial=FT01").empty());
}
