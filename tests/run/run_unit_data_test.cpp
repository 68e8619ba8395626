// `zarvex run` with unit data: the values are taken before anything is sent, `--port sim`
// stands in for a pool, a secret never shows where a unit's bytes are shown, and the record
// says which values went out, also when the run failed before or after it sent them.

#include "run_rig.h"

#include "app/unit_data/unit_data_handoff.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace zarvex;
using namespace zarvex::test;

namespace {

QJsonObject recordOf(const QByteArray& json) {
    return QJsonDocument::fromJson(json).object();
}

QStringList sentPools(const QJsonObject& record) {
    QStringList pools;
    for (const QJsonValue& pool : record.value("unit").toObject().value("data_sent").toArray())
        pools << pool.toString();
    return pools;
}

TEST(RunUnitData, SimulatedRunsGetNumberedStandIns) {
    RunFolder folder;
    folder.write("sn.sld", "_UD \"SN\"\n_UD \"MAC\"\n_SC \"SET {SN} {MAC}\"\n");
    ZarvexRun run(folder.path(""), {"sn.sld", "--port", "sim", "--json", "-", "-q"});
    ASSERT_TRUE(run.waitForEnd());
    ASSERT_EQ(run.exitCode(), 0) << run.stdErr().toStdString();
    const QJsonObject unit = recordOf(run.stdOut()).value("unit").toObject();
    EXPECT_EQ(unit.value("data").toObject(), (QJsonObject{{"SN", "SIM-SN-1"}, {"MAC", "SIM-MAC-1"}}));
    EXPECT_EQ(sentPools(recordOf(run.stdOut())), (QStringList{"SN", "MAC"}));
    EXPECT_TRUE(
        run.stdErr().contains("--port sim takes no value from a pool: SN is SIM-SN-1 MAC is SIM-MAC-1"))
        << run.stdErr().toStdString();
}

// Without a database nothing can be taken: the run fails before the link is even opened.
TEST(RunUnitData, WithoutADatabaseNothingIsSent) {
    RunFolder folder;
    folder.write("sn.sld", "_SC \"HELLO\"\n_UD \"SN\"\n_SC \"SET {SN}\"\n");
    UnitProcess unit({"--pty"});
    ASSERT_TRUE(unit.started());
    ZarvexRun run(folder.path(""),
                  {"sn.sld", "--port", QString::fromStdString(unit.where()), "--json", "-", "-q"});
    ASSERT_TRUE(run.waitForEnd());
    EXPECT_EQ(run.exitCode(), 1);
    const QJsonObject record = recordOf(run.stdOut());
    EXPECT_EQ(record.value("error_code").toString(), "pool-unavailable");
    EXPECT_TRUE(record.value("error").toString().contains("--results"))
        << record.value("error").toString().toStdString();
    EXPECT_TRUE(record.value("link").isNull());
    EXPECT_TRUE(unit.events("line").empty());
}

// A unit that failed before the line with `{SN}` never got its value; one that failed after did.
TEST(RunUnitData, TheRecordSaysWhetherTheValueWentOut) {
    RunFolder folder;
    folder.write("before.sld", "_UD \"SN\"\n_QC \"VER\"\n_SC \"SET {SN}\"\n");
    folder.write("after.sld", "_UD \"SN\"\n_SC \"SET {SN}\"\n_QC \"VER\"\n");
    for (const auto& [script, sent] :
         {std::pair{"before.sld", QStringList{}}, std::pair{"after.sld", QStringList{"SN"}}}) {
        ZarvexRun run(folder.path(""), {script, "--port", "sim:silent", "--no-probe", "--json", "-", "-q"});
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(run.exitCode(), 1) << script;
        const QJsonObject record = recordOf(run.stdOut());
        EXPECT_EQ(record.value("error_code").toString(), "no-response") << script;
        EXPECT_EQ(sentPools(record), sent) << script;
    }
}

// A station hands its run a secret; the unit echoes it and answers with it. Neither the
// terminal copy, the transcript, the events, nor the record shows its bytes.
TEST(RunUnitData, ASecretIsShownAsItsNameWhereverItAppears) {
    RunFolder folder;
    folder.write("key.sld", "_UD \"KEY\"\n_SC \"SETKEY {KEY}\"\n_QC \"{KEY}\"\n");
    std::string error;
    const int fd =
        handOverUnitData({"run-1", {{"KEY", "Zq7-secret-9", "hmac:0f0f", true}}, std::nullopt}, error);
    ASSERT_GE(fd, 0) << error;
    ZarvexRun run(folder.path(""),
                  {"key.sld", "--port", "sim", "--json", "record.json", "--transcript", "transcript.txt",
                   "--events", "events.jsonl", "--unit-data-fd", QString::number(fd)},
                  fd);
    ::close(fd);
    ASSERT_TRUE(run.waitForEnd());
    QFile transcript(folder.path("transcript.txt"));
    QFile events(folder.path("events.jsonl"));
    QFile record(folder.path("record.json"));
    ASSERT_TRUE(transcript.open(QIODevice::ReadOnly) && events.open(QIODevice::ReadOnly) &&
                record.open(QIODevice::ReadOnly));
    const QByteArray shown[] = {run.stdOut(), run.stdErr().toUtf8(), transcript.readAll(), events.readAll(),
                                record.readAll()};
    for (const QByteArray& text : shown) {
        EXPECT_FALSE(text.contains("Zq7-secret-9")) << text.toStdString();
        EXPECT_FALSE(text.contains("secret-9")) << text.toStdString();
    }
    EXPECT_TRUE(shown[0].contains("SETKEY {KEY}")) << "the unit's echo, masked: " << shown[0].toStdString();
    EXPECT_TRUE(shown[2].contains("{KEY}"));
    const QJsonObject result = QJsonDocument::fromJson(shown[4]).object();
    EXPECT_EQ(result.value("run_id").toString(), "run-1");
    EXPECT_EQ(result.value("unit").toObject().value("data").toObject(), (QJsonObject{{"KEY", "hmac:0f0f"}}));
    EXPECT_EQ(sentPools(result), QStringList{"KEY"});
}

} // namespace
