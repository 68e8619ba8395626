// The station's command line, its slots file, and the phase it reads from a run's
// events: tables of cases, no process started.

#include "app/station/port_watch.h"
#include "app/station/station_options.h"
#include "app/station/unit_phase.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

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

// --junit is the station's own file: its runs never see it, while -v passes on to them.
TEST(StationOptions, JunitStaysWithTheStation) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"load.sld", "--slot", "a=COM1", "--junit", "ci.xml", "-v"},
          std::vector<std::string>{"--junit=ci.xml", "-v", "load.sld", "--slot", "a=COM1"}}) {
        const ParsedStationOptions parsed = parseStationOptions(args);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.options.junit, "ci.xml");
        std::vector<std::string> runArgs = parsed.options.runArgs;
        std::sort(runArgs.begin(), runArgs.end());
        EXPECT_EQ(runArgs, (std::vector<std::string>{"-v", "load.sld"}));
    }
    EXPECT_NE(parseStationOptions({"load.sld", "--slot", "a=COM1", "--junit"}).error, "");
}

// A slot's port is read as its run would read --port: a bad one stops the station before
// any unit runs. An IPv6 address keeps its brackets in the slot's port text.
TEST(StationOptions, SlotPortsAreReadAsRunPorts) {
    const struct {
        const char* port;
        bool taken;
    } cases[] = {
        {"tcp://[::1]:5000", true},    {"tcp://unit.local:5000", true}, {"tcp://192.168.1.20:5000", true},
        {"sim:silent", true},          {"/dev/ttyUSB0", true},          {"foo://x", false},
        {"rfc2217://unit:4000", true}, {"rfc2217://[::1]:4000", true},  {"rfc2217://::1:4000", false},
        {"tcp://::1:5000", false},     {"tcp://unit", false},           {"COM17", false},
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

QJsonObject eventOf(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

TEST(UnitPhaseFromEvents, EachEventMovesThePhase) {
    struct Step {
        const char* event;
        const char* phase;
    };
    const std::vector<Step> steps = {
        {R"({"t":"2026-12-12T10:00:00.000Z","event":"run-started","script":"/tmp/load.sld"})", "probing"},
        {R"({"t":"2026-12-12T10:00:00.010Z","event":"tx","text":"\\r"})", "probing"},
        {R"({"t":"2026-12-12T10:00:00.050Z","event":"line","file":"load.sld","line":1,"text":"_TC"})",
         "entering loader"},
        // The unit's words are rx text, never an event of their own.
        {R"({"t":"2026-12-12T10:00:01.000Z","event":"rx","text":"load-started"})", "entering loader"},
        {R"({"t":"2026-12-12T10:00:01.000Z","event":"line","file":"load.sld","line":2,"text":"_LD"})",
         "loader"},
        {R"({"t":"2026-12-12T10:00:01.000Z","event":"load-started","file":"/tmp/fw.bin","size":8000})",
         "loading 0 %"},
        {R"({"t":"2026-12-12T10:00:01.200Z","event":"load-progress","bytes_sent":2000,"size":8000})",
         "loading 25 %"},
        {R"({"t":"2026-12-12T10:00:01.400Z","event":"load-progress","bytes_sent":4000,"size":8000})",
         "loading 50 %"},
        {R"({"t":"2026-12-12T10:00:01.600Z","event":"load-progress","bytes_sent":"x"})", "loading 50 %"},
        {R"({"t":"2026-12-12T10:00:01.800Z","event":"load-progress","bytes_sent":8000,"size":8000})",
         "waiting for prompt"},
        {R"({"t":"2026-12-12T10:00:02.800Z","event":"load-ended","result":"ok","bytes_sent":8000})",
         "loader"},
        {R"({"t":"2026-12-12T10:00:02.900Z","event":"run-ended","result":"ok","exit_code":0})", "done"},
        {R"({"t":"2026-12-12T10:00:03.000Z","event":"line","file":"load.sld","line":9,"text":"_FI"})",
         "done"},
    };
    UnitPhase phase;
    for (const Step& step : steps) {
        phase.take(eventOf(step.event));
        EXPECT_EQ(phase.text(), step.phase) << step.event;
    }
    // 6000 bytes after the first block in 0.6 s.
    EXPECT_NEAR(phase.bytesPerSecond(), 6000 / 0.6, 1.0);
    // What a board figures the time left from: the last block's count and the image's size.
    EXPECT_EQ(phase.bytesSent(), 8000);
    EXPECT_EQ(phase.size(), 8000);
}

// The progress lines that come once a block are read without a JSON document when they are
// as a run writes them: whatever the line, the phase, bytes and rate are those the parsed
// object gives, also for lines that only look like progress lines.
TEST(UnitPhaseFromEvents, ProgressLinesReadAsTheirObjects) {
    const std::vector<const char*> lines = {
        R"({"t":"2026-12-12T10:00:01.000Z","event":"load-started","file":"/tmp/fw.bin","size":8000})",
        R"({"block":1,"blocks":4,"bytes_sent":2000,"event":"load-progress","sent":true,"size":8000,"t":"2026-12-12T10:00:01.200Z"})",
        R"({"block":2,"blocks":4,"bytes_sent":4000,"event":"load-progress","sent":true,"size":8000,"t":"2026-12-12T10:00:01.450Z"})",
        // A time that is no time: the rate keeps the blocks it had.
        R"({"block":3,"blocks":4,"bytes_sent":5000,"event":"load-progress","sent":false,"size":8000,"t":"2026-13-12T10:00:01.500Z"})",
        // More after the object, or a field out of its place: read as JSON.
        R"({"block":3,"blocks":4,"bytes_sent":6000,"event":"load-progress","sent":true,"size":8000,"t":"2026-12-12T10:00:01.600Z"} x)",
        R"({"block":3,"blocks":4,"event":"load-progress","bytes_sent":6000,"sent":true,"size":8000,"t":"2026-12-12T10:00:01.650Z"})",
        R"({"block":3,"blocks":4,"bytes_sent":-6,"event":"load-progress","sent":true,"size":8000,"t":"2026-12-12T10:00:01.700Z"})",
        R"({"block":4,"blocks":4,"bytes_sent":8000,"event":"load-progress","sent":true,"size":8000,"t":"2026-12-12T10:00:01.800Z"})",
        R"({"t":"2026-12-12T10:00:02.900Z","event":"run-ended","result":"ok","exit_code":0})",
        R"({"block":5,"blocks":4,"bytes_sent":9000,"event":"load-progress","sent":true,"size":8000,"t":"2026-12-12T10:00:03.000Z"})",
    };
    UnitPhase read;
    UnitPhase parsed;
    for (const char* line : lines) {
        read.takeLine(QByteArray(line));
        parsed.take(QJsonDocument::fromJson(QByteArray(line)).object());
        EXPECT_EQ(read.text(), parsed.text()) << line;
        EXPECT_EQ(read.bytesSent(), parsed.bytesSent()) << line;
        EXPECT_EQ(read.size(), parsed.size()) << line;
        EXPECT_DOUBLE_EQ(read.bytesPerSecond(), parsed.bytesPerSecond()) << line;
    }
    EXPECT_EQ(read.text(), "done");
    EXPECT_NEAR(read.bytesPerSecond(), 6000 / 0.6, 1.0);
}

// A unit is entering its loader from the script's first line until a _TC has gone well or a
// load has ended; a _TC that failed (the run going on with --keep-going) leaves it entering.
TEST(UnitPhaseFromEvents, EnteringLoaderUntilTheLoaderPromptIsSeen) {
    const char* tc = R"({"event":"line","line":1,"text":"_TC \"^M\""})";
    const char* send = R"({"event":"line","line":2,"text":"_SC \"GO\""})";
    const char* failure = R"({"event":"failure","error_code":"not-in-loader-mode"})";
    const char* loadEnded = R"({"event":"load-ended","result":"ok","error_code":null})";
    struct Case {
        const char* name;
        std::vector<const char*> events;
        const char* phase;
    };
    const std::vector<Case> cases = {
        {"the _TC runs", {tc}, "entering loader"},
        {"the line after a _TC that went well", {tc, send}, "loader"},
        {"a _TC that failed, and the run goes on", {tc, failure, send}, "entering loader"},
        {"a script without _TC", {send, send}, "entering loader"},
        {"a script without _TC after its load", {send, loadEnded}, "loader"},
    };
    for (const Case& c : cases) {
        UnitPhase phase;
        for (const char* event : c.events)
            phase.take(eventOf(event));
        EXPECT_EQ(phase.text(), c.phase) << c.name;
    }
}

// The first failure's code shows the moment it is reported; the run's own verdict has the last word.
TEST(UnitPhaseFromEvents, TheErrorCodeOfTheFirstFailure) {
    struct Step {
        const char* event;
        const char* code;
    };
    const std::vector<Step> steps = {
        {R"({"event":"load-ended","result":"ok","error_code":null})", ""},
        {R"({"event":"message","level":"error","text":"Error! error_code"})", ""},
        {R"({"event":"failure","error_code":"no-response","message":"no reply"})", "no-response"},
        {R"({"event":"load-ended","result":"failed","error_code":"image-unreadable"})", "no-response"},
        {R"({"event":"run-ended","result":"link-lost","error_code":"link-lost"})", "link-lost"},
        {R"({"event":"failure","error_code":"usage"})", "link-lost"},
    };
    UnitPhase phase;
    for (const Step& step : steps) {
        phase.take(eventOf(step.event));
        EXPECT_EQ(phase.errorCode(), step.code) << step.event;
    }
}

// The unit's id shows as soon as the --unit-id query is answered with one, as the run took
// it from the reply; a reply of only a prompt, and the script's own queries, give none.
TEST(UnitPhaseFromEvents, TheUnitIdFromTheQueryBeforeTheScript) {
    struct Step {
        const char* event;
        const char* id;
    };
    const std::vector<Step> steps = {
        {R"({"event":"run-started"})", ""},
        {R"({"event":"query","query":"SER","reply":"#","unit_id":null})", ""},
        {R"({"event":"query","query":"SER","reply":"SN-0042","unit_id":"SN-0042"})", "SN-0042"},
        {R"({"event":"line","file":"a.sld","line":1,"text":"_QC \"SER\""})", "SN-0042"},
        {R"({"event":"query","query":"SER","reply":"SN-9999"})", "SN-0042"},
    };
    UnitPhase phase;
    for (const Step& step : steps) {
        phase.take(eventOf(step.event));
        EXPECT_EQ(phase.unitId(), step.id) << step.event;
    }
    UnitPhase withoutId;
    for (const char* event : {R"({"event":"query","query":"SER","reply":"SN-7"})",
                              R"({"event":"query","query":"SER?","reply":">","unit_id":null})"})
        withoutId.take(eventOf(event));
    EXPECT_EQ(withoutId.unitId(), "") << "neither a script's query nor a prompt is a unit id";
}

TEST(UnitPhaseFromEvents, OddEventsChangeNothing) {
    UnitPhase phase;
    for (const char* event :
         {"", "{}", "[1,2]", R"({"event":"load-progress","bytes_sent":-1,"size":2})",
          R"({"event":"load-progress","size":2})", R"({"event":"status","text":"load-started"})",
          R"({"event":"message","level":"error","text":"run-ended"})"})
        phase.take(eventOf(event));
    EXPECT_EQ(phase.text(), "probing");
    EXPECT_EQ(phase.bytesPerSecond(), 0);
    EXPECT_EQ(phase.errorCode(), "");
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
