// Two stations write into one PostgreSQL database as a user that may only INSERT and
// SELECT; the server stops in the middle of the second station, whose last run is kept
// locally and pushed once the server is back, twice, without a duplicate and with nothing
// left in the spool. The server is a
// throwaway cluster on a Unix socket, made and removed by the test. And a server whose
// tables are of schema version 1: still written by the line's user, migrated by the owner
// alone, and from then on keeping the release bundle of each run.

#include "pg_cluster.h"
#include "station_rig.h"
#include "version1_tables.h"

#include "app/record/record_import.h"
#include "app/record/results_database.h"
#include "app/record/run_record.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <thread>

using namespace zarvex;
using namespace zarvex::test;

namespace {

constexpr const char* kLeastPrivileges =
    "CREATE ROLE line LOGIN; GRANT SELECT, INSERT ON zarvex_schema, zarvex_runs, zarvex_loads TO line";

// The runs in the server, by station; empty when it cannot be read.
std::map<std::string, int> runsByStation(const std::string& url) {
    std::string error;
    ResultsDatabase db(*readResultsTarget(url, error));
    std::map<std::string, int> count;
    if (!db.open(error))
        return count;
    for (const RunRow& row : db.select({}, error).value_or(std::vector<RunRow>()))
        ++count[row.station];
    return count;
}

struct Station {
    std::vector<std::unique_ptr<UnitProcess>> units;
    std::unique_ptr<ZarvexProcess> process;
};

Station startStation(const RunFolder& folder, const QString& name, const QString& url,
                     const std::vector<QStringList>& unitArgs, const QStringList& extra = {}) {
    Station s;
    QStringList args{"station", "load.sld", "--out", name, "--station", name, "--results", url};
    for (const QStringList& unitArg : unitArgs) {
        s.units.push_back(std::make_unique<UnitProcess>(unitArg));
        args << "--slot"
             << QString("u%1=%2").arg(s.units.size()).arg(QString::fromStdString(s.units.back()->where()));
    }
    s.process = std::make_unique<ZarvexProcess>(folder.path(""), args + extra, folder.path("data-home"));
    return s;
}

TEST(StationPostgres, TwoStationsOneServerThatGoesAwayAndComesBack) {
    if (PgCluster::binFolder().isEmpty())
        GTEST_SKIP()
            << "the PostgreSQL server (initdb, pg_ctl in /usr/lib/postgresql/*/bin) is not installed";
    PgCluster cluster;
    ASSERT_TRUE(cluster.create()) << cluster.error().toStdString();
    RunFolder folder;
    folder.writeImage("fw.bin", 3000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    const QString ownerUrl = cluster.url("zarvex");
    const QString url = cluster.url("line");

    // The tables are made on first use, by a user that may; the station's needs no more than this.
    ZarvexProcess first(folder.path(""), {"results", "--results", ownerUrl});
    ASSERT_TRUE(first.waitForEnd());
    ASSERT_EQ(first.exitCode(), 0) << first.stdErr().toStdString();
    ASSERT_TRUE(cluster.execute(kLeastPrivileges)) << cluster.error().toStdString();

    Station one = startStation(folder, "one", url, {{"--pty"}, {"--pty"}});
    ASSERT_TRUE(one.process->waitForEnd());
    EXPECT_EQ(one.process->exitCode(), 0) << one.process->stdErr().toStdString();
    EXPECT_EQ(runsByStation(url.toStdString())["one"], 2);

    // One unit at a time; the second is slow enough for the server to go in between.
    Station two = startStation(folder, "two", url, {{"--pty"}, {"--pty", "--baud", "4800"}}, {"--jobs", "1"});
    QElapsedTimer patience;
    patience.start();
    while (runsByStation(url.toStdString())["two"] < 1 && patience.elapsed() < kStationPatienceMs)
        QThread::msleep(100);
    ASSERT_EQ(runsByStation(url.toStdString())["two"], 1) << two.process->stdErr().toStdString();
    ASSERT_TRUE(cluster.stop()) << cluster.error().toStdString();
    ASSERT_TRUE(two.process->waitForEnd());
    EXPECT_EQ(two.process->exitCode(), 0) << two.process->stdErr().toStdString();
    EXPECT_TRUE(two.process->stdErr().contains("the runs are kept in"))
        << two.process->stdErr().toStdString();
    const QJsonObject summary = readJson(folder.path("two/summary.json"));
    EXPECT_EQ(summary.value("totals").toObject().value("kept_locally").toInt(), 1);

    ZarvexProcess early(folder.path(""), {"results", "push", "--results", url}, folder.path("data-home"));
    ASSERT_TRUE(early.waitForEnd());
    EXPECT_EQ(early.exitCode(), 1) << "a push to a server that is down fails";
    ASSERT_TRUE(cluster.start()) << cluster.error().toStdString();
    // The spool forgets what the server has: a second push has nothing to send.
    for (const char* expected : {"1 of 1 kept runs sent", "0 of 0 kept runs sent"}) {
        ZarvexProcess push(folder.path(""), {"results", "push", "--results", url}, folder.path("data-home"));
        ASSERT_TRUE(push.waitForEnd());
        EXPECT_EQ(push.exitCode(), 0) << push.stdErr().toStdString();
        EXPECT_TRUE(push.stdErr().contains(expected)) << push.stdErr().toStdString();
    }

    ZarvexProcess list(folder.path(""), {"results", "--results", url, "--format", "json"});
    ASSERT_TRUE(list.waitForEnd());
    ASSERT_EQ(list.exitCode(), 0) << list.stdErr().toStdString();
    const QJsonArray runs = QJsonDocument::fromJson(list.stdOut()).object().value("runs").toArray();
    ASSERT_EQ(runs.size(), 4);
    std::set<QString> ids;
    std::map<QString, int> byStation;
    for (const QJsonValue& run : runs) {
        ids.insert(run.toObject().value("run_id").toString());
        ++byStation[run.toObject().value("station").toString()];
        EXPECT_EQ(run.toObject().value("result").toString(), "ok");
        EXPECT_EQ(run.toObject().value("loads").toArray().size(), 1);
    }
    EXPECT_EQ(ids.size(), 4u);
    EXPECT_EQ(byStation["one"], 2);
    EXPECT_EQ(byStation["two"], 2);
}

// `zarvex <args>` in `folder` to its end: its exit status, or -1 after a crash or a hang.
int zarvexIn(const RunFolder& folder, const QStringList& args, QString* err = nullptr) {
    ZarvexProcess process(folder.path(""), args, folder.path("data-home"));
    const bool ended = process.waitForEnd();
    if (err)
        *err = process.stdErr();
    return ended ? process.exitCode().value_or(-1) : -1;
}

TEST(StationPostgres, Version1TablesAreWrittenAndOnlyTheOwnerMigratesThem) {
    if (PgCluster::binFolder().isEmpty())
        GTEST_SKIP()
            << "the PostgreSQL server (initdb, pg_ctl in /usr/lib/postgresql/*/bin) is not installed";
    PgCluster cluster;
    ASSERT_TRUE(cluster.create()) << cluster.error().toStdString();
    for (const char* statement : kVersion1Tables)
        ASSERT_TRUE(cluster.execute(statement)) << cluster.error().toStdString();
    ASSERT_TRUE(cluster.execute(kLeastPrivileges)) << cluster.error().toStdString();
    RunFolder folder;
    folder.writeImage("fw.bin", 2000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    ASSERT_EQ(zarvexIn(folder, {"bundle", "create", "load.sld", "-o", "fw.zvb", "--label", "fw 1.0"}), 0);
    QFile bundle(folder.path("fw.zvb"));
    ASSERT_TRUE(bundle.open(QIODevice::ReadOnly));
    const QString bundleSha = QCryptographicHash::hash(bundle.readAll(), QCryptographicHash::Sha256).toHex();
    const QString url = cluster.url("line");
    const QStringList run{"run", "fw.zvb", "--port", "sim", "-q", "--results", url};

    QString err;
    ASSERT_EQ(zarvexIn(folder, run, &err), 0) << err.toStdString();
    EXPECT_EQ(err.count("has schema version 1"), 1) << err.toStdString();
    EXPECT_EQ(zarvexIn(folder, {"results", "migrate", "--results", url}, &err), 1)
        << "the line's user may not change the tables: " << err.toStdString();
    ASSERT_EQ(zarvexIn(folder, {"results", "migrate", "--results", cluster.url("zarvex")}, &err), 0)
        << err.toStdString();
    ASSERT_EQ(zarvexIn(folder, run, &err), 0) << err.toStdString();
    EXPECT_FALSE(err.contains("schema version")) << err.toStdString();

    ZarvexProcess list(folder.path(""),
                       {"results", "--results", url, "--label", "fw 1.0", "--format", "json"});
    ASSERT_TRUE(list.waitForEnd());
    ASSERT_EQ(list.exitCode(), 0) << list.stdErr().toStdString();
    const QJsonArray runs = QJsonDocument::fromJson(list.stdOut()).object().value("runs").toArray();
    ASSERT_EQ(runs.size(), 1) << "the run before the migration has no label";
    EXPECT_EQ(runs.at(0).toObject().value("bundle_sha256").toString(), bundleSha);
    EXPECT_EQ(runs.at(0).toObject().value("result").toString(), "ok");
    EXPECT_EQ(runsByStation(url.toStdString()).begin()->second, 2);

    // The line's user has no rights on the first runs: the triggers write them as their owner.
    std::string error;
    ResultsDatabase owner(*readResultsTarget(cluster.url("zarvex").toStdString(), error));
    ASSERT_TRUE(owner.open(error)) << error;
    QSqlQuery counted(owner.connection());
    ASSERT_TRUE(counted.exec("SELECT COUNT(*), COUNT(DISTINCT COALESCE(unit_id, run_id)) FROM zarvex_runs"));
    ASSERT_TRUE(counted.next());
    const auto units = owner.summary({}, SummaryBy::Station, error);
    ASSERT_TRUE(units) << error;
    ASSERT_EQ(units->size(), 1u);
    EXPECT_EQ(units->front().units, counted.value(1).toInt())
        << "the run before the migration and the one after";
    EXPECT_EQ(counted.value(0).toInt(), 2);
}

// An import whose server restarted after it connected: the lost connection is opened again
// and every record goes in, in batches; a second import adds nothing.
TEST(StationPostgres, ImportAcrossAServerRestart) {
    if (PgCluster::binFolder().isEmpty())
        GTEST_SKIP()
            << "the PostgreSQL server (initdb, pg_ctl in /usr/lib/postgresql/*/bin) is not installed";
    PgCluster cluster;
    ASSERT_TRUE(cluster.create()) << cluster.error().toStdString();
    QTemporaryDir dir;
    constexpr int kRecords = 450; // more than two batches
    for (int i = 0; i < kRecords; ++i) {
        RunRecord r;
        r.runId = "run-" + std::to_string(i);
        r.startedAt = r.endedAt = "2026-12-12T08:00:00.000Z";
        r.scriptPath = "/lines/load.sld";
        QFile file(dir.filePath(QString("r%1.json").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(recordJson(r)));
    }
    std::string error;
    ResultsDatabase db(*readResultsTarget(cluster.url("zarvex").toStdString(), error));
    ASSERT_TRUE(db.open(error)) << error;
    ASSERT_TRUE(cluster.stop() && cluster.start()) << cluster.error().toStdString();

    const ImportReport first = importRecords(dir.path(), db);
    EXPECT_EQ(first.imported, kRecords);
    EXPECT_TRUE(first.complete()) << (first.unrecorded.empty() ? "" : first.unrecorded.front().error);
    const ImportReport second = importRecords(dir.path(), db);
    EXPECT_EQ(second.imported, 0);
    EXPECT_EQ(second.alreadyRecorded, kRecords);
    EXPECT_EQ(runsByStation(cluster.url("zarvex").toStdString()).begin()->second, kRecords);
}

// An import whose server stops after the first batch and starts again a second later: the
// import waits for it, and every record is in once, each counted as imported, none reported
// as not recorded; a second import adds nothing.
TEST(StationPostgres, ImportWhileTheServerRestarts) {
    if (PgCluster::binFolder().isEmpty())
        GTEST_SKIP()
            << "the PostgreSQL server (initdb, pg_ctl in /usr/lib/postgresql/*/bin) is not installed";
    PgCluster cluster;
    ASSERT_TRUE(cluster.create()) << cluster.error().toStdString();
    QTemporaryDir dir;
    constexpr int kRecords = 2500; // three batches
    for (int i = 0; i < kRecords; ++i) {
        RunRecord r;
        r.runId = "run-" + std::to_string(i);
        r.startedAt = r.endedAt = "2026-12-12T08:00:00.000Z";
        r.scriptPath = "/lines/load.sld";
        r.loads = {LoadEntry{}};
        r.loads[0].file = "/lines/fw.bin";
        QFile file(dir.filePath(QString("r%1.json").arg(i)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(recordJson(r)));
    }
    std::string error;
    ResultsDatabase db(*readResultsTarget(cluster.url("zarvex").toStdString(), error));
    ASSERT_TRUE(db.open(error)) << error;

    std::thread restart;
    int batches = 0;
    bool stopped = false;
    const ImportReport first = importRecords(dir.path(), db, [&](const ImportReport& sofar) {
        if (++batches != 1)
            return;
        EXPECT_GT(sofar.imported, 0);
        EXPECT_LT(sofar.imported, kRecords);
        stopped = cluster.stop();
        restart = std::thread([&cluster] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            EXPECT_TRUE(cluster.start()) << cluster.error().toStdString();
        });
    });
    if (restart.joinable())
        restart.join();
    ASSERT_TRUE(stopped) << cluster.error().toStdString();
    EXPECT_EQ(first.imported, kRecords);
    EXPECT_TRUE(first.complete()) << first.unrecorded.size() << " not recorded, the first: "
                                  << (first.unrecorded.empty() ? "" : first.unrecorded.front().error);
    const ImportReport second = importRecords(dir.path(), db);
    EXPECT_EQ(second.imported, 0);
    EXPECT_EQ(second.alreadyRecorded, kRecords);
    EXPECT_EQ(runsByStation(cluster.url("zarvex").toStdString()).begin()->second, kRecords);
}

} // namespace
