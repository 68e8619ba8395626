// A station that dies hard (SIGKILL) loses no run: its units' runs go on without it and
// leave whole records, `zarvex results import` puts each finished unit in the database
// once, and a new station on the same folder imports first and overwrites nothing. A run
// killed under the station is a failed unit, its record settled as process-died. And
// `zarvex results` reads while a station writes.

#include "pg_cluster.h"
#include "station_rig.h"

#include "app/record/results_database.h"
#include "app/record/run_record.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <optional>

using namespace zarvex;
using namespace zarvex::test;

namespace {

const QStringList kSlots = {"a", "b", "c"};
const QStringList kSlowUnit = {"--pty", "--loader-mode", "--baud", "9600"}; // 8000 bytes: about 8 s
const QStringList kFastUnit = {"--pty", "--loader-mode"};

bool fileHolds(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

// The runs in the file, without failing the test while it is still being made.
std::size_t rowCount(const QString& sqliteFile) {
    if (!QFile::exists(sqliteFile))
        return 0;
    std::string error;
    ResultsDatabase db(*readResultsTarget(sqliteFile.toStdString(), error));
    std::optional<std::vector<RunRow>> rows;
    if (db.open(error, false))
        rows = db.select({}, error);
    return rows ? rows->size() : 0;
}

std::map<std::string, RunRow> rowsBySlot(const QString& sqliteFile) {
    std::map<std::string, RunRow> all;
    for (const RunRow& row : rowsIn(sqliteFile)) {
        EXPECT_FALSE(all.count(row.slot.value_or("?"))) << "slot " << row.slot.value_or("?") << " twice";
        all[row.slot.value_or("?")] = row;
    }
    return all;
}

struct ImportRun {
    std::optional<int> exitCode;
    std::string line;
    std::string err;
};

ImportRun importFolder(const QString& workDir, const QString& folder) {
    ZarvexProcess p(workDir, {"results", "import", folder});
    EXPECT_TRUE(p.waitForEnd());
    return {p.exitCode(), QString::fromUtf8(p.stdOut()).trimmed().toStdString(), p.stdErr().toStdString()};
}

std::string importLine(int imported, int runs, int already) {
    return "imported " + std::to_string(imported) + " of " + std::to_string(runs) + " runs (" +
           std::to_string(already) + " already recorded, 0 unreadable)";
}

// The processes whose parent is `pid`, from /proc/PID/stat (its fourth field).
std::vector<qint64> childrenOf(qint64 pid) {
    std::vector<qint64> children;
    for (const QString& name : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 child = name.toLongLong(&number);
        QFile stat("/proc/" + name + "/stat");
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == pid)
            children.push_back(child);
    }
    return children;
}

// The words of a process's command line.
QList<QByteArray> commandOf(qint64 pid) {
    QFile file(QString("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().split('\0');
}

// The station's launcher: its child forked at its start, with the station's own command line.
std::optional<qint64> launcherOf(qint64 station) {
    for (const qint64 child : childrenOf(station))
        if (commandOf(child).value(1) == "station")
            return child;
    return std::nullopt;
}

// The station's runs in progress: its launcher's children, and those it started itself.
std::vector<qint64> runsOf(qint64 station) {
    std::vector<qint64> runs;
    for (const qint64 child : childrenOf(station))
        if (commandOf(child).value(1) == "run")
            runs.push_back(child);
    if (const std::optional<qint64> launcher = launcherOf(station))
        for (const qint64 run : childrenOf(*launcher))
            runs.push_back(run);
    return runs;
}

enum class Moment { BeforeAnyUnit, MidImage, WhileRowsAreWritten };

// A station of three units in `folder`/out, killed with SIGKILL at `moment`; its units
// are left running on their own.
class KilledStation {
public:
    KilledStation(const RunFolder& folder, Moment moment) : folder_(folder) {
        folder.writeImage("fw.bin", 8000);
        folder.write("load.sld", loadScript("fw.bin").toUtf8());
        QStringList args{"station", "load.sld", "--out", "out", "--station", "line-2"};
        if (moment == Moment::BeforeAnyUnit)
            args << "--loop"; // the ports are not there: every slot waits for its unit
        for (const QString& slot : kSlots) {
            if (moment != Moment::BeforeAnyUnit) {
                const bool fast = moment == Moment::WhileRowsAreWritten && slot == "a";
                units_[slot] = std::make_unique<UnitProcess>(fast ? kFastUnit : kSlowUnit);
            }
            args << "--slot" << slot + "=" + port(slot);
        }
        station_ = std::make_unique<ZarvexProcess>(folder.path(""), args);
        killAt(moment);
    }

    QString port(const QString& slot) const {
        return units_.count(slot) ? QString::fromStdString(units_.at(slot)->where())
                                  : folder_.path("absent-" + slot);
    }
    QString out(const QString& name = {}) const { return folder_.path("out/" + name); }
    bool ran() const { return !units_.empty(); }
    // Every unit's run has left its finished record (the runs outlive the station); a run
    // under way has its record `running`.
    bool waitForRecords() const {
        return waitUntil([&] {
            for (const QString& slot : kSlots)
                if (readJson(out(slot + "/result.json")).value("result").toString("running") == "running")
                    return false;
            return true;
        });
    }
    std::size_t rowsAtDeath() const { return rowsAtDeath_; }

private:
    void killAt(Moment moment) {
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(out("summary.json")); }))
            << "the summary is written when the station starts\n"
            << station_->stdErr().toStdString();
        if (moment == Moment::MidImage) {
            ASSERT_TRUE(waitUntil([&] {
                for (const QString& slot : kSlots)
                    if (!fileHolds(out(slot + "/events.jsonl"), "\"load-progress\""))
                        return false;
                return true;
            }));
        }
        if (moment == Moment::WhileRowsAreWritten) {
            ASSERT_TRUE(waitUntil([&] { return rowCount(out("results.sqlite")) >= 1; }));
        }
        station_->signal(SIGKILL);
        ASSERT_TRUE(station_->waitForEnd());
        EXPECT_EQ(station_->exitCode(), std::nullopt);
        rowsAtDeath_ = rowCount(out("results.sqlite"));
        // A record is whole or absent, never begun: what is there now is a whole record.
        for (const QString& slot : kSlots) {
            if (QFile::exists(out(slot + "/result.json"))) {
                EXPECT_EQ(readJson(out(slot + "/result.json")).value("schema").toString(), kResultSchema)
                    << slot.toStdString();
            }
        }
    }

    const RunFolder& folder_;
    std::map<QString, std::unique_ptr<UnitProcess>> units_;
    std::unique_ptr<ZarvexProcess> station_;
    std::size_t rowsAtDeath_ = 0;
};

TEST(StationCrash, KilledAtAnyPointThenImportedEachUnitOnce) {
    const std::vector<std::pair<const char*, Moment>> cases = {
        {"before any unit", Moment::BeforeAnyUnit},
        {"mid-image", Moment::MidImage},
        {"while rows are written", Moment::WhileRowsAreWritten}};
    for (const auto& [what, moment] : cases) {
        SCOPED_TRACE(what);
        RunFolder folder;
        const KilledStation station(folder, moment);
        const QJsonObject summary = readJson(station.out("summary.json"));
        EXPECT_EQ(summary.value("results").toString(), station.out("results.sqlite"));
        EXPECT_EQ(summary.value("station").toString(), "line-2");
        const int runs = station.ran() ? 3 : 0;
        if (station.ran()) {
            ASSERT_TRUE(station.waitForRecords());
        }
        const int before = int(station.rowsAtDeath());
        if (moment == Moment::WhileRowsAreWritten) {
            EXPECT_GE(before, 1);
        }

        const ImportRun first = importFolder(folder.path(""), "out");
        EXPECT_EQ(first.exitCode, 0) << first.err;
        EXPECT_EQ(first.line, importLine(runs - before, runs, before));
        const std::map<std::string, RunRow> rows = rowsBySlot(station.out("results.sqlite"));
        ASSERT_EQ(rows.size(), std::size_t(runs));
        for (const auto& [slot, row] : rows) {
            SCOPED_TRACE(slot);
            const QJsonObject record = readJson(station.out(QString::fromStdString(slot) + "/result.json"));
            EXPECT_EQ(row.runId, record.value("run_id").toString().toStdString());
            EXPECT_EQ(row.result, "ok");
            EXPECT_EQ(row.station, "line-2");
            EXPECT_EQ(row.port, station.port(QString::fromStdString(slot)).toStdString());
            ASSERT_EQ(row.loads.size(), 1u);
            EXPECT_EQ(row.loads[0].bytesSent, 8000);
        }
        const ImportRun second = importFolder(folder.path(""), "out");
        EXPECT_EQ(second.exitCode, 0) << second.err;
        EXPECT_EQ(second.line, importLine(0, runs, runs));
        EXPECT_EQ(rowCount(station.out("results.sqlite")), std::size_t(runs));
    }
}

// The new station imports what the dead one left unrecorded, says so, and keeps every
// earlier file: the earlier units' records under the next numbers, its summary beside.
TEST(StationCrash, ANewStationOnTheFolderImportsFirst) {
    RunFolder folder;
    std::map<QString, std::string> earlierIds;
    {
        const KilledStation dead(folder, Moment::MidImage);
        ASSERT_TRUE(dead.waitForRecords());
        for (const QString& slot : kSlots)
            earlierIds[slot] =
                readJson(dead.out(slot + "/result.json")).value("run_id").toString().toStdString();
    }
    const int before = int(rowCount(folder.path("out/results.sqlite")));
    std::map<QString, std::unique_ptr<UnitProcess>> units;
    QStringList args{"station", "load.sld", "--out", "out", "--station", "line-2"};
    for (const QString& slot : kSlots) {
        units[slot] = std::make_unique<UnitProcess>(kFastUnit);
        args << "--slot" << slot + "=" + QString::fromStdString(units[slot]->where());
    }
    ZarvexProcess station(folder.path(""), args);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0) << station.stdErr().toStdString();
    const QString said = "zarvex station: earlier runs in " + folder.path("out") + ": " +
                         QString::fromStdString(importLine(3 - before, 3, before));
    EXPECT_TRUE(station.stdErr().contains(said)) << station.stdErr().toStdString();
    EXPECT_LT(station.stdErr().indexOf(said), station.stdErr().indexOf(": done"))
        << "the import comes before any unit";

    const std::vector<RunRow> rows = rowsIn(folder.path("out/results.sqlite"));
    std::map<std::string, int> times;
    for (const RunRow& row : rows)
        ++times[row.runId];
    EXPECT_EQ(rows.size(), 6u);
    EXPECT_EQ(times.size(), 6u) << "each run once";
    for (const QString& slot : kSlots) {
        SCOPED_TRACE(slot.toStdString());
        const QJsonObject earlier = readJson(folder.path("out/" + slot + "/result.1.json"));
        EXPECT_EQ(earlier.value("run_id").toString().toStdString(), earlierIds[slot]);
        const QJsonObject now = readJson(folder.path("out/" + slot + "/result.json"));
        EXPECT_EQ(now.value("result").toString(), "ok");
        EXPECT_NE(now.value("run_id").toString().toStdString(), earlierIds[slot]);
        EXPECT_TRUE(QFile::exists(folder.path("out/" + slot + "/transcript.1.txt")));
    }
    const QJsonObject summary = readJson(folder.path("out/summary.json"));
    EXPECT_EQ(summary.value("totals").toObject().value("units").toInt(), 3);
    EXPECT_EQ(summary.value("units").toArray().at(0).toObject().value("result_json").toString(),
              folder.path("out/a/result.json"));
    EXPECT_EQ(readJson(folder.path("out/summary.1.json")).value("schema").toString(), "zarvex.station/1");

    const ImportRun again = importFolder(folder.path(""), "out");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.line, importLine(0, 6, 6));
}

// A station on a PostgreSQL server names it in its summary from the start, without a
// password; killed, its runs are imported into that server without --results.
TEST(StationCrash, AStationOnAServerIsImportedIntoIt) {
    if (PgCluster::binFolder().isEmpty())
        GTEST_SKIP()
            << "the PostgreSQL server (initdb, pg_ctl in /usr/lib/postgresql/*/bin) is not installed";
    PgCluster cluster;
    ASSERT_TRUE(cluster.create()) << cluster.error().toStdString();
    const QString url = cluster.url("zarvex");
    RunFolder folder;
    folder.writeImage("fw.bin", 8000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    std::vector<std::unique_ptr<UnitProcess>> units;
    QStringList args{"station", "load.sld", "--out", "out", "--results", url};
    for (const char* slot : {"a", "b"}) {
        units.push_back(std::make_unique<UnitProcess>(kSlowUnit));
        args << "--slot" << QString(slot) + "=" + QString::fromStdString(units.back()->where());
    }
    ZarvexProcess station(folder.path(""), args, folder.path("data-home"));
    ASSERT_TRUE(waitUntil([&] { return fileHolds(folder.path("out/a/events.jsonl"), "\"load-progress\""); }));
    EXPECT_EQ(readJson(folder.path("out/summary.json")).value("results").toString(), url);
    station.signal(SIGKILL);
    ASSERT_TRUE(station.waitForEnd());
    // Each run's record is `running` until its run ends.
    ASSERT_TRUE(waitUntil([&] {
        return readJson(folder.path("out/a/result.json")).value("result").toString("running") != "running" &&
               readJson(folder.path("out/b/result.json")).value("result").toString("running") != "running";
    }));
    for (const std::string& expected : {importLine(2, 2, 0), importLine(0, 2, 2)}) {
        const ImportRun done = importFolder(folder.path(""), "out");
        EXPECT_EQ(done.exitCode, 0) << done.err;
        EXPECT_EQ(done.line, expected);
    }
    std::string error;
    ResultsDatabase server(*readResultsTarget(url.toStdString(), error));
    ASSERT_TRUE(server.open(error)) << error;
    const std::vector<RunRow> rows = server.select({}, error).value_or(std::vector<RunRow>());
    ASSERT_EQ(rows.size(), 2u) << error;
    for (const RunRow& row : rows)
        EXPECT_EQ(row.result, "ok");
}

// The unit's run killed under the station: the record it began, `running`, is settled as
// interrupted with process-died (in its file too), the unit fails, and the station goes on
// to its end.
TEST(StationCrash, ARunKilledUnderTheStationIsOneFailure) {
    RunFolder folder;
    folder.writeImage("fw.bin", 8000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess unit(kSlowUnit);
    ZarvexProcess station(folder.path(""), {"station", "load.sld", "--out", "out", "--slot",
                                            "a=" + QString::fromStdString(unit.where())});
    ASSERT_TRUE(waitUntil([&] { return fileHolds(folder.path("out/a/events.jsonl"), "\"load-progress\""); }));
    const std::vector<qint64> runs = runsOf(station.pid());
    ASSERT_EQ(runs.size(), 1u);
    ::kill(pid_t(runs[0]), SIGKILL);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 1) << station.stdErr().toStdString();
    const QString why = "zarvex run ended by a signal without finishing its record";
    const QJsonObject record = readJson(folder.path("out/a/result.json"));
    EXPECT_EQ(record.value("result").toString(), "interrupted");
    EXPECT_EQ(record.value("error_code").toString(), "process-died");
    EXPECT_EQ(record.value("error").toString(), why);
    const QJsonObject unitLine =
        readJson(folder.path("out/summary.json")).value("units").toArray().at(0).toObject();
    EXPECT_EQ(unitLine.value("result").toString(), "interrupted");
    EXPECT_EQ(unitLine.value("message").toString(), why);
    const std::vector<RunRow> rows = rowsIn(folder.path("out/results.sqlite"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].runId, record.value("run_id").toString().toStdString());
    EXPECT_EQ(rows[0].result, "interrupted");
    EXPECT_EQ(rows[0].errorCode, "process-died");
    const ImportRun again = importFolder(folder.path(""), "out");
    EXPECT_EQ(again.line, importLine(0, 1, 1)) << "the station and an import agree";
}

// The launcher that forks the runs killed while the first unit loads: that unit's run goes
// on alone and the station, watching its pid, takes its finished record; the next unit is
// started by the station itself. Every unit is ok and recorded once.
TEST(StationCrash, ALauncherKilledLosesNoUnit) {
    RunFolder folder;
    folder.writeImage("fw.bin", 8000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess first(kSlowUnit);
    UnitProcess second(kFastUnit);
    ZarvexProcess station(folder.path(""), {"station", "load.sld", "--out", "out", "--jobs", "1", "--slot",
                                            "a=" + QString::fromStdString(first.where()), "--slot",
                                            "b=" + QString::fromStdString(second.where())});
    ASSERT_TRUE(waitUntil([&] { return fileHolds(folder.path("out/a/events.jsonl"), "\"load-progress\""); }));
    const std::optional<qint64> launcher = launcherOf(station.pid());
    ASSERT_TRUE(launcher.has_value()) << "the station forks its runs from a launcher";
    ASSERT_EQ(childrenOf(*launcher).size(), 1u);
    ::kill(pid_t(*launcher), SIGKILL);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0) << station.stdErr().toStdString();
    for (const char* slot : {"a", "b"})
        EXPECT_EQ(readJson(folder.path(QString("out/%1/result.json").arg(slot))).value("result").toString(),
                  "ok")
            << slot;
    const std::vector<RunRow> rows = rowsIn(folder.path("out/results.sqlite"));
    ASSERT_EQ(rows.size(), 2u);
    for (const RunRow& row : rows)
        EXPECT_EQ(row.result, "ok");
}

// `zarvex results` and an import, again and again while a station of four records its
// units: each reads or writes, none is refused.
TEST(StationCrash, ResultsReadWhileAStationWrites) {
    RunFolder folder;
    folder.writeImage("fw.bin", 4000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    std::vector<std::unique_ptr<UnitProcess>> units;
    QStringList args{"station", "load.sld", "--out", "out"};
    for (const char* slot : {"a", "b", "c", "d"}) {
        units.push_back(
            std::make_unique<UnitProcess>(QStringList{"--pty", "--loader-mode", "--baud", "38400"}));
        args << "--slot" << QString(slot) + "=" + QString::fromStdString(units.back()->where());
    }
    ZarvexProcess station(folder.path(""), args);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(folder.path("out/summary.json")); }));
    int looks = 0;
    for (bool last = false; !last; ++looks) {
        last = station.waitForEnd(0);
        const QStringList look =
            looks % 2 == 0 ? QStringList{"results", "--results", "out/results.sqlite", "--format", "json"}
                           : QStringList{"results", "import", "out"};
        ZarvexProcess reader(folder.path(""), look);
        ASSERT_TRUE(reader.waitForEnd());
        EXPECT_EQ(reader.exitCode(), 0) << look.join(' ').toStdString() << "\n"
                                        << reader.stdErr().toStdString();
        // An import names the runs under way, and nothing else.
        QStringList said = reader.stdErr().split('\n', Qt::SkipEmptyParts);
        said.removeIf([](const QString& line) {
            return line.startsWith("zarvex results: still running, not imported: ");
        });
        EXPECT_EQ(said.join('\n'), "") << look.join(' ').toStdString();
    }
    EXPECT_EQ(station.exitCode(), 0) << station.stdErr().toStdString();
    const std::vector<RunRow> rows = rowsIn(folder.path("out/results.sqlite"));
    EXPECT_EQ(rows.size(), 4u);
    std::cout << "[          ] " << looks << " looks at the database while the station ran\n";
}

} // namespace
