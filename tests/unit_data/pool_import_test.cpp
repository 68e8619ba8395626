// `zarvex results import` settles the values a run took from its record: a run that ended by
// itself frees what it never sent and keeps what it sent; a run killed hard (its record left
// `running`, its process gone) keeps what its record lists as sent, and the rest stays taken
// for a person to decide; a live run's values are left alone. `zarvex results --data`
// finds who got a value, a secret one by its HMAC.

#include "pool_rig.h"

#include "app/record/results_database.h"
#include "app/record/run_record.h"
#include "app/results/results_command.h"
#include "app/unit_data/pool_store.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

struct Taken {
    std::string runId;
    RunResult result;
    std::vector<std::string> sent;
    std::optional<ProcessEntry> process; // a running record's
};

QJsonObject recordOf(const Taken& run, const UnitValues& values) {
    RunRecord r;
    r.runId = run.runId;
    r.result = run.result;
    r.exitCode = run.result == RunResult::Running ? 0 : exitCodeFor(run.result, 0);
    r.startedAt = "2026-12-12T08:00:00.000Z";
    r.endedAt = "2026-12-12T08:00:09.000Z";
    r.scriptPath = "/lines/load.sld";
    r.unitId = "unit-" + run.runId;
    r.process = run.process;
    QJsonObject record = QJsonDocument::fromJson(QByteArray::fromStdString(recordJson(r))).object();
    QJsonObject unit = record.value("unit").toObject();
    QJsonObject data;
    for (const UnitValue& v : values)
        data[QString::fromStdString(v.pool)] = QString::fromStdString(v.recorded);
    QJsonArray sent;
    for (const std::string& pool : run.sent)
        sent.append(QString::fromStdString(pool));
    unit["data"] = data;
    unit["data_sent"] = sent;
    record["unit"] = unit;
    return record;
}

// A process of this host that has ended.
ProcessEntry deadProcess() {
    QProcess child;
    child.start("true", {});
    child.waitForFinished();
    ProcessEntry entry = thisProcess();
    entry.pid = child.processId() > 0 ? child.processId() : 999999;
    return entry;
}

int resultsCommandQuiet(const std::vector<std::string>& args, std::string& out, std::string& err) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = resultsCommand(args);
    out = testing::internal::GetCapturedStdout();
    err = testing::internal::GetCapturedStderr();
    return status;
}

class PoolImportTest : public ::testing::TestWithParam<Backend> {};

TEST_P(PoolImportTest, SettlesFromRecordsAsTheRunEnded) {
    PoolRig rig(GetParam());
    if (!rig.ready())
        GTEST_SKIP() << rig.skipReason();
    ASSERT_EQ(rig.makePool("serial", numbered("S", 8)), "");
    ASSERT_EQ(rig.makePool("key", numbered("K-SECRET-", 8), true), "");
    std::string error;
    std::unique_ptr<PoolStore> store = PoolStore::open(rig.target(), error);
    ASSERT_TRUE(store) << error;
    // A run whose process is there: a child that sleeps through the import.
    QProcess sleeper;
    sleeper.start("sleep", {"60"});
    ASSERT_TRUE(sleeper.waitForStarted());
    ProcessEntry alive = thisProcess();
    alive.pid = sleeper.processId();
    const std::vector<Taken> runs = {
        {"ok-run", RunResult::Ok, {"serial", "key"}, std::nullopt},
        {"failed-early", RunResult::Failed, {}, std::nullopt},
        {"failed-late", RunResult::Failed, {"serial"}, std::nullopt},
        {"killed", RunResult::Running, {"serial"}, deadProcess()},
        {"live", RunResult::Running, {"serial"}, alive},
    };
    QTemporaryDir folder;
    for (const Taken& run : runs) {
        const UnitDataTake take =
            store->take({"serial", "key"}, UnitDataClaim{QString::fromStdString(run.runId), "line-1", 1});
        ASSERT_FALSE(take.failure) << take.failure->message;
        QFile file(folder.filePath(QString::fromStdString(run.runId) + ".json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(recordOf(run, take.values)).toJson());
    }

    std::string out, err;
    EXPECT_EQ(resultsCommandQuiet({"import", folder.path().toStdString(), "--results", rig.url()}, out, err),
              0)
        << err;
    EXPECT_NE(err.find("settled the unit data of 4 runs (1 killed"), std::string::npos) << err;
    const auto stateOf = [&](const std::string& pool, const std::string& runId) {
        return rig.scalar("SELECT COALESCE(MAX(state), 'free') FROM zarvex_pool_values WHERE pool = '" +
                          pool + "' AND run_id = '" + runId + "'");
    };
    EXPECT_EQ(stateOf("serial", "ok-run"), "sent");
    EXPECT_EQ(stateOf("key", "ok-run"), "sent");
    EXPECT_EQ(stateOf("serial", "failed-early"), "free");
    EXPECT_EQ(stateOf("key", "failed-early"), "free");
    EXPECT_EQ(stateOf("serial", "failed-late"), "sent");
    EXPECT_EQ(stateOf("key", "failed-late"), "free");
    EXPECT_EQ(stateOf("serial", "killed"), "sent");
    EXPECT_EQ(stateOf("key", "killed"), "taken"); // never freed without its run's own end
    EXPECT_EQ(stateOf("serial", "live"), "taken");
    EXPECT_EQ(stateOf("key", "live"), "taken");
    for (const PoolLevel& level : store->levels())
        EXPECT_EQ(level.free + level.taken + level.sent, level.size) << level.name;

    // Importing again changes nothing.
    EXPECT_EQ(resultsCommandQuiet({"import", folder.path().toStdString(), "--results", rig.url()}, out, err),
              0);
    EXPECT_EQ(stateOf("key", "killed"), "taken");
    EXPECT_EQ(rig.scalar("SELECT COUNT(*) FROM zarvex_pool_assignments"), "4");
    sleeper.kill();
    sleeper.waitForFinished();

    // Who got S1 (ok-run's serial), and the secret key of ok-run, found by its value.
    EXPECT_EQ(
        resultsCommandQuiet({"--data", "serial=S1", "--results", rig.url(), "--format", "csv"}, out, err), 0)
        << err;
    EXPECT_NE(out.find("serial,sent,ok-run,unit-ok-run,line-1,1"), std::string::npos) << out;
    EXPECT_EQ(resultsCommandQuiet({"--data", "key=K-SECRET-1", "--results", rig.url(), "--format", "csv"},
                                  out, err),
              0);
    EXPECT_NE(out.find("key,sent,ok-run,unit-ok-run"), std::string::npos) << out;
    EXPECT_EQ(resultsCommandQuiet({"--data", "key=K-SECRET-5", "--results", rig.url(), "--format", "csv"},
                                  out, err),
              0);
    EXPECT_NE(out.find("key,taken,live,"), std::string::npos) << out;
    EXPECT_EQ(resultsCommandQuiet({"--data", "nosuch=1", "--results", rig.url()}, out, err), 2);
    EXPECT_EQ(resultsCommandQuiet({"--data", "serial", "--results", rig.url()}, out, err), 2);
}

INSTANTIATE_TEST_SUITE_P(Databases, PoolImportTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto& info) { return backendName(info.param); });

// Records of runs on --port sim name values no pool gave: a database without pools imports them.
TEST(PoolImport, ADatabaseWithoutPoolsImportsRecordsWithUnitData) {
    PoolRig rig(Backend::Sqlite);
    QTemporaryDir folder;
    QFile file(folder.filePath("sim.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    UnitValues sim{UnitValue{"serial", "SIM-serial-1", "SIM-serial-1", false}};
    file.write(QJsonDocument(recordOf({"sim-run", RunResult::Ok, {"serial"}, std::nullopt}, sim)).toJson());
    file.close();
    std::string out, err;
    EXPECT_EQ(resultsCommandQuiet({"import", folder.path().toStdString(), "--results", rig.url()}, out, err),
              0)
        << err;
    EXPECT_NE(out.find("imported 1 of 1"), std::string::npos) << out;
}

} // namespace
