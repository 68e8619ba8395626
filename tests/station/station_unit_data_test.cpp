// A station taking unit data: 16 units on pseudo-terminals, each given a serial number and a
// MAC address from pools of the results database, over 3 rounds of --loop (every unit taken
// away and attached again). Every unit got values of its own, and the units' logs, the
// records and the database's pools agree; on SQLite and on PostgreSQL.

#include "pg_cluster.h"
#include "station_rig.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <set>

using namespace zarvex::test;

namespace {

// 16 units over 3 rounds means each pool must hand out 48 values, and the unit logs must show 48
// distinct serials and 48 distinct MACs.
constexpr int kUnits = 16;
constexpr int kRounds = 3;

// Returns an empty object when the file cannot be opened or does not hold a JSON object.
QJsonObject readJson(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a void function. A failed
// command is reported and its stdout is still returned. data-home is passed to every process of
// the test.
QByteArray zarvexOut(const RunFolder& folder, const QStringList& args) {
    ZarvexProcess process(folder.path(""), args, folder.path("data-home"));
    EXPECT_TRUE(process.waitForEnd());
    EXPECT_EQ(process.exitCode(), 0) << args.join(' ').toStdString() << ": "
                                     << process.stdErr().toStdString();
    return process.stdOut();
}

// What the units received, "SN MAC" per unit, by slot; and what the records say they were given.
using Given = std::map<QString, std::multiset<QString>>;

// Each unit is reached through a symlink u<i> in the folder. Removing the link takes the unit
// away, and making it anew attaches it again. The station runs with --loop until SIGINT.
void runLine(const QString& results) {
    RunFolder folder;
    // The script takes one SN and one MAC and sends "SET <SN> <MAC>", which the unit logs as a
    // line event parsed below.
    folder.write("sn.sld", "_UD \"SN\"\n_UD \"MAC\"\n_SC \"SET {SN} {MAC}\"\n");
    // Both pools hold 1000 values, far more than the 48 the three rounds use.
    zarvexOut(folder,
              {"pool", "create", "SN", "--range", "1..1000", "--pattern", "ZX%06d", "--results", results});
    zarvexOut(folder, {"pool", "create", "MAC", "--mac", "00:1B:C5:00:00:F0", "--count", "1000", "--results",
                       results});

    std::vector<std::unique_ptr<UnitProcess>> units;
    QStringList args{"station", "sn.sld", "--loop", "--out", "out", "--results", results};
    for (int i = 0; i < kUnits; ++i) {
        units.push_back(std::make_unique<UnitProcess>(QStringList{"--pty"}));
        ASSERT_TRUE(units.back()->started());
        const QString link = folder.path(QString("u%1").arg(i));
        // The slot names the link, not the pty, so the link can be removed and made again.
        ASSERT_TRUE(QFile::link(QString::fromStdString(units.back()->where()), link));
        args << "--slot" << QString("s%1=%2").arg(i).arg(link);
    }
    ZarvexProcess station(folder.path(""), args, folder.path("data-home"));
    for (int round = 1; round <= kRounds; ++round) {
        // waitForText counts occurrences over the whole stderr, so round r waits for 16*r
        // messages; round 2, for example, waits for 32.
        ASSERT_TRUE(station.waitForText(": take the unit away", kUnits * round))
            << station.stdErr().toStdString();
        // After the last round the links stay, and the station is stopped by SIGINT instead.
        if (round == kRounds)
            break;
        for (int i = 0; i < kUnits; ++i)
            ASSERT_TRUE(QFile::remove(folder.path(QString("u%1").arg(i))));
        ASSERT_TRUE(station.waitForText(": waiting for a unit", kUnits * round))
            << station.stdErr().toStdString();
        for (int i = 0; i < kUnits; ++i)
            ASSERT_TRUE(QFile::link(QString::fromStdString(units[std::size_t(i)]->where()),
                                    folder.path(QString("u%1").arg(i))));
    }
    // With --loop, SIGINT ends the station, and status 0 is expected.
    station.signal(SIGINT);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0) << station.stdErr().toStdString();

    Given received;
    Given recorded;
    std::set<QString> serials;
    std::set<QString> macs;
    for (int i = 0; i < kUnits; ++i) {
        const QString slot = QString("s%1").arg(i);
        for (const QJsonObject& line : units[std::size_t(i)]->events("line")) {
            const QStringList words = line.value("text").toString().split(' ');
            // Only lines of exactly three words starting with SET count: words[1] is the serial
            // and words[2] the MAC.
            if (words.size() == 3 && words[0] == "SET") {
                received[slot].insert(words[1] + " " + words[2]);
                serials.insert(words[1]);
                macs.insert(words[2]);
            }
        }
        const QDir out(folder.path("out/" + slot));
        // result*.json matches every record file the slot's runs left, one per unit run.
        for (const QString& name : out.entryList({"result*.json"}, QDir::Files)) {
            const QJsonObject unit = readJson(out.filePath(name)).value("unit").toObject();
            const QJsonObject data = unit.value("data").toObject();
            recorded[slot].insert(data.value("SN").toString() + " " + data.value("MAC").toString());
            // data_sent must list both values, in script order.
            EXPECT_EQ(unit.value("data_sent").toArray(), (QJsonArray{"SN", "MAC"})) << name.toStdString();
        }
    }
    // Sets drop duplicates, so a size of 48 proves no value reached two units.
    EXPECT_EQ(serials.size(), std::size_t(kUnits * kRounds)) << "a serial number reached two units";
    EXPECT_EQ(macs.size(), std::size_t(kUnits * kRounds)) << "a MAC address reached two units";
    // Per slot, the multiset of values the unit received must equal what its records say it was
    // given.
    EXPECT_EQ(received, recorded);

    const QJsonObject status = QJsonDocument::fromJson(zarvexOut(folder, {"pool", "status", "--format",
                                                                          "json", "--results", results}))
                                   .object();
    // Every pool must show all 48 values sent and none still taken once the station has ended.
    for (const QJsonValue& pool : status.value("pools").toArray()) {
        const QJsonObject p = pool.toObject();
        EXPECT_EQ(p.value("sent").toInt(), kUnits * kRounds) << p.value("name").toString().toStdString();
        EXPECT_EQ(p.value("taken").toInt(), 0) << p.value("name").toString().toStdString();
    }
    std::set<QString> sent;
    const QJsonObject list =
        QJsonDocument::fromJson(zarvexOut(folder, {"pool", "list", "SN", "--state", "sent", "--format",
                                                   "json", "--results", results}))
            .object();
    for (const QJsonValue& value : list.value("values").toArray())
        sent.insert(value.toString());
    // The SN pool's sent values must be exactly the serials the units received.
    EXPECT_EQ(sent, serials);
}

// Returns the first pool in the status output, or an empty object when there is none.
QJsonObject poolCounts(const RunFolder& folder, const QString& results, const QString& pool) {
    const QJsonObject status = QJsonDocument::fromJson(zarvexOut(folder, {"pool", "status", pool, "--format",
                                                                          "json", "--results", results}))
                                   .object();
    return status.value("pools").toArray().at(0).toObject();
}

// zarvex run takes and settles its own: a unit that failed before the line with {SN} gives its
// value back; one that failed after keeps it sent; an empty pool ends the next run before anything
// reaches its unit.
TEST(StationUnitData, ARunThatFailsBeforeSendingGivesItsValueBack) {
    RunFolder folder;
    const QString results = folder.path("line.sqlite");
    // before.sld queries VER before sending {SN}, while after.sld sends {SN} first. The --silent
    // unit never answers the query, so both scripts fail, on either side of the SN line.
    folder.write("before.sld", "_UD \"SN\"\n_QC \"VER\"\n_SC \"SET {SN}\"\n");
    folder.write("after.sld", "_UD \"SN\"\n_SC \"SET {SN}\"\n_QC \"VER\"\n");
    zarvexOut(folder,
              {"pool", "create", "SN", "--range", "1..1", "--pattern", "ZX%04d", "--results", results});
    UnitProcess unit({"--pty", "--silent"});
    ASSERT_TRUE(unit.started());
    // --json - puts the run's record on stdout, which the lambda parses and returns.
    const auto run = [&](const QString& script, int status) {
        ZarvexProcess process(folder.path(""),
                              {"run", script, "--port", QString::fromStdString(unit.where()), "--no-probe",
                               "--results", results, "--json", "-", "-q"},
                              folder.path("data-home"));
        EXPECT_TRUE(process.waitForEnd());
        EXPECT_EQ(process.exitCode(), status) << process.stdErr().toStdString();
        return QJsonDocument::fromJson(process.stdOut()).object();
    };
    EXPECT_EQ(run("before.sld", 1).value("error_code").toString(), "no-response");
    // The value taken by the failed before.sld run is free again.
    EXPECT_EQ(poolCounts(folder, results, "SN").value("free").toInt(), 1);
    const QJsonObject after = run("after.sld", 1);
    EXPECT_EQ(after.value("unit").toObject().value("data").toObject().value("SN").toString(), "ZX0001");
    const QJsonObject counts = poolCounts(folder, results, "SN");
    EXPECT_EQ(counts.value("sent").toInt(), 1);
    EXPECT_EQ(counts.value("free").toInt(), 0);
    // The unit's line count is taken before the empty-pool run and compared after it; an unchanged
    // count shows nothing was sent.
    const std::size_t lines = unit.events("line").size();
    const QJsonObject empty = run("after.sld", 1);
    EXPECT_EQ(empty.value("error_code").toString(), "pool-empty");
    EXPECT_TRUE(empty.value("link").isNull());
    EXPECT_EQ(unit.events("line").size(), lines) << "nothing reaches the unit of a run whose pool is empty";
}

TEST(StationUnitData, SixteenUnitsThreeRoundsEachItsOwnValuesOnSqlite) {
    // The temporary directory, and the SQLite file in it, is removed when the test ends.
    const QTemporaryDir db;
    runLine(db.filePath("line.sqlite"));
}

TEST(StationUnitData, SixteenUnitsThreeRoundsEachItsOwnValuesOnPostgres) {
    // The test is skipped when no PostgreSQL server binaries are found.
    if (PgCluster::binFolder().isEmpty())
        GTEST_SKIP()
            << "the PostgreSQL server (initdb, pg_ctl in /usr/lib/postgresql/*/bin) is not installed";
    PgCluster cluster;
    ASSERT_TRUE(cluster.create()) << cluster.error().toStdString();
    runLine(cluster.url("zarvex"));
}

} // namespace
