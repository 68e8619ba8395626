// Ctrl-C at a station: the first lets the unit in progress finish and starts no other; a
// second stops the unit in progress too. Either way every file and row is written. And a
// single `zarvex run --results` records itself the way the station does.

#include "station_rig.h"
#include "support/junit_file.h"

#include "app/record/results_database.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Each case pairs how many SIGINTs the station gets with the result expected in slot a's row: one
// interrupt leaves "ok", two leave "interrupted".
struct StopCase {
    int interrupts;
    const char* firstResult; // of the unit that was loading
};

TEST(StationStop, CtrlCOnceFinishesTheUnitTwiceStopsIt) {
    // Both cases are started in the first loop and interrupted only in the second, so the two
    // stations run side by side. Started keeps each case's folder and processes alive until the
    // checks in the third loop.
    const std::vector<StopCase> cases = {{1, "ok"}, {2, "interrupted"}};
    struct Started {
        std::unique_ptr<RunFolder> folder;
        std::unique_ptr<UnitProcess> slow;
        std::unique_ptr<UnitProcess> next;
        std::unique_ptr<ZarvexProcess> station;
    };
    std::vector<Started> started;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        Started s;
        s.folder = std::make_unique<RunFolder>();
        // The slow unit's --baud 9600 slows its load of this 12000-byte image. That keeps slot a
        // loading while the signals arrive.
        s.folder->writeImage("fw.bin", 12000);
        s.folder->write("load.sld", loadScript("fw.bin").toUtf8());
        s.slow = std::make_unique<UnitProcess>(QStringList{"--pty", "--loader-mode", "--baud", "9600"});
        s.next = std::make_unique<UnitProcess>(QStringList{"--pty", "--loader-mode"});
        // With --jobs 1, slot b waits for slot a, so after the first interrupt b is never started
        // and counts as not run.
        s.station = std::make_unique<ZarvexProcess>(
            s.folder->path(""),
            QStringList{"station", "load.sld", "--jobs", "1", "--out", "out", "--junit", "junit.xml",
                        "--slot", "a=" + QString::fromStdString(s.slow->where()), "--slot",
                        "b=" + QString::fromStdString(s.next->where())});
        started.push_back(std::move(s));
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ZarvexProcess& station = *started[i].station;
        // The first ": loading" line is slot a's, because with one job nothing else is running
        // yet.
        ASSERT_TRUE(station.waitForText(": loading")) << station.stdErr().toStdString();
        for (int n = 1; n <= cases[i].interrupts; ++n) {
            // Each signal waits for its own message before the next one is sent. The first is
            // answered by "zarvex station: stopping:" and the second by "stopping every unit now".
            station.signal(SIGINT);
            ASSERT_TRUE(
                station.waitForText(n == 1 ? "zarvex station: stopping:" : "stopping every unit now"));
        }
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const StopCase& c = cases[i];
        SCOPED_TRACE(c.interrupts);
        ZarvexProcess& station = *started[i].station;
        ASSERT_TRUE(station.waitForEnd());
        // The status is 1 in both cases, even when a ended ok, because b never ran.
        EXPECT_EQ(station.exitCode(), 1) << "slot b never ran\n" << station.stdErr().toStdString();
        const std::vector<RunRow> rows = rowsIn(started[i].folder->path("out/results.sqlite"));
        // There is exactly one row, for a: b gets none because its run never began.
        ASSERT_EQ(rows.size(), 1u) << station.stdErr().toStdString();
        EXPECT_EQ(rows[0].slot, "a");
        EXPECT_EQ(rows[0].result, c.firstResult);
        const QJsonObject summary = readJson(started[i].folder->path("out/summary.json"));
        EXPECT_TRUE(summary.value("interrupted").toBool());
        EXPECT_EQ(summary.value("totals").toObject().value("not_run").toInt(), 1);
        EXPECT_FALSE(QFile::exists(started[i].folder->path("out/b/result.json")));
        // The CI sees what the exit status says: b was never run.
        const QString junitPath = started[i].folder->path("junit.xml");
        EXPECT_EQ(junitSchemaProblems(junitPath), QString());
        const JunitFile junit = readJunit(junitPath).value_or(JunitFile());
        ASSERT_EQ(junit.cases.size(), 2u);
        // With one interrupt, a's testcase has an empty failure type; with two it is
        // "interrupted". b is always the second testcase, marked "not-run".
        EXPECT_EQ(junit.cases[0].failureType, c.interrupts == 1 ? "" : "interrupted");
        EXPECT_EQ(junit.cases[1].name, "b");
        EXPECT_EQ(junit.cases[1].failureType, "not-run");
    }
}

// A lone run given --results writes one row in the same shape a station unit gets, with no slot,
// the host name as station, and the port as given.
TEST(StationStop, ARunRecordsItselfLikeAStationUnit) {
    RunFolder folder;
    folder.writeImage("fw.bin", 2000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess unit({"--pty", "--loader-mode"});
    const QString port = QString::fromStdString(unit.where());
    ZarvexProcess run(folder.path(""), {"run", "load.sld", "-p", port, "-q", "--results", "runs.sqlite",
                                        "--json", "result.json"});
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
    const std::vector<RunRow> rows = rowsIn(folder.path("runs.sqlite"));
    ASSERT_EQ(rows.size(), 1u);
    // The row's runId is the run_id that result.json gives the run.
    EXPECT_EQ(rows[0].runId, readJson(folder.path("result.json")).value("run_id").toString().toStdString())
        << "the run is kept under the id its record gives it";
    EXPECT_EQ(rows[0].slot, std::nullopt);
    EXPECT_EQ(rows[0].station, hostName());
    EXPECT_EQ(rows[0].port, port.toStdString());
    EXPECT_EQ(rows[0].result, "ok");
    ASSERT_EQ(rows[0].loads.size(), 1u);
    EXPECT_EQ(rows[0].loads[0].size, 2000);

    // A --results URL that carries a password inline is refused with status 2, and stderr names
    // ~/.pgpass.
    ZarvexProcess refused(folder.path(""),
                          {"run", "load.sld", "-p", port, "--results", "postgresql://line:pw@db/results"});
    ASSERT_TRUE(refused.waitForEnd());
    EXPECT_EQ(refused.exitCode(), 2);
    EXPECT_TRUE(refused.stdErr().contains("~/.pgpass")) << refused.stdErr().toStdString();
}

} // namespace
