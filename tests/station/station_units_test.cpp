// `zarvex station` against zarvex-units on pseudo-terminals: a station of four where one
// unit is not in loader mode, and --loop with a unit taken away and attached again. What
// the station says is checked in its results database, its summary files and each slot's
// files.

#include "station_rig.h"
#include "support/junit_file.h"

#include "app/record/results_database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// Splits on CRLF and skips empty lines. Returns an empty list when the file cannot be opened,
// which fails the size check that follows.
QStringList linesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split("\r\n", Qt::SkipEmptyParts);
}

TEST(StationUnits, FourUnitsOneNotInLoaderMode) {
    RunFolder folder;
    const QByteArray image = folder.writeImage("fw.bin", 3000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    const std::map<QString, QStringList> unitArgs = {
        {"a", {"--pty"}}, {"b", {"--pty"}}, {"c", {"--pty", "--entry", "NEVER"}}, {"d", {"--pty"}}};
    std::map<QString, std::unique_ptr<UnitProcess>> units;
    QStringList args{"station", "load.sld", "--out", "out", "--station", "line-1", "--junit", "ci/junit.xml"};
    // The JUnit file goes into ci/, which is made here before the station starts.
    ASSERT_TRUE(QDir().mkpath(folder.path("ci")));
    // std::map iterates in key order, so the slots are passed as a, b, c, d. The JUnit testcases
    // and CSV rows checked below follow that order.
    for (const auto& [name, unitArg] : unitArgs) {
        units[name] = std::make_unique<UnitProcess>(unitArg);
        ASSERT_TRUE(units[name]->started());
        args << "--slot" << name + "=" + QString::fromStdString(units[name]->where());
    }
    ZarvexProcess station(folder.path(""), args);
    ASSERT_TRUE(station.waitForEnd());
    // Status 1 because one of the four units failed.
    EXPECT_EQ(station.exitCode(), 1) << station.stdErr().toStdString();
    EXPECT_TRUE(station.stdErr().contains("zarvex station: 3 of 4 units ok, 1 failed"));
    // Its stderr is a log here, not a terminal: every line says when, and c its error code.
    static const QRegularExpression kStamped("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ ");
    for (const QString& line : station.stdErr().split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(kStamped.match(line).hasMatch()) << line.toStdString();
    // The stderr line for c must carry its port and the same error code that c's result.json
    // holds.
    const QString cCode = readJson(folder.path("out/c/result.json")).value("error_code").toString();
    EXPECT_TRUE(station.stdErr().contains("c " + QString::fromStdString(units["c"]->where()) +
                                          ": done, failed " + cCode + ": "))
        << station.stdErr().toStdString();

    const QString out = folder.path("out");
    const std::vector<RunRow> rows = rowsIn(out + "/results.sqlite");
    ASSERT_EQ(rows.size(), 4u);
    // Each load's sha256 is compared with the hex SHA-256 of the image written above.
    const std::string imageSha =
        QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex().toStdString();
    for (const RunRow& row : rows) {
        const std::string slot = row.slot.value_or("?");
        SCOPED_TRACE(slot);
        EXPECT_EQ(row.station, "line-1");
        EXPECT_EQ(row.port, units[QString::fromStdString(slot)]->where());
        EXPECT_EQ(row.device, units[QString::fromStdString(slot)]->where());
        EXPECT_EQ(row.scriptPath, folder.path("load.sld").toStdString());
        EXPECT_TRUE(row.scriptSha256.has_value());
        // c's row is failed with exit code 1, an error naming Loader Mode, and no loads. continue
        // skips the load checks meant for the three good units.
        if (slot == "c") {
            EXPECT_EQ(row.result, "failed");
            EXPECT_EQ(row.exitCode, 1);
            EXPECT_NE(row.error.value_or("").find("Loader Mode"), std::string::npos)
                << row.error.value_or("");
            EXPECT_TRUE(row.loads.empty());
            continue;
        }
        EXPECT_EQ(row.result, "ok");
        EXPECT_EQ(row.exitCode, 0);
        EXPECT_EQ(row.lastReply, "2.06");
        ASSERT_EQ(row.loads.size(), 1u);
        EXPECT_EQ(row.loads[0].sha256, imageSha);
        EXPECT_EQ(row.loads[0].size, 3000);
        // bytesSent equal to size means the whole 3000-byte image went out.
        EXPECT_EQ(row.loads[0].bytesSent, 3000);
        EXPECT_TRUE(row.loads[0].checksum.has_value());
    }

    const QJsonObject summary = readJson(out + "/summary.json");
    EXPECT_EQ(summary.value("schema").toString(), "zarvex.station/1");
    const QJsonObject totals = summary.value("totals").toObject();
    EXPECT_EQ(totals.value("units").toInt(), 4);
    EXPECT_EQ(totals.value("ok").toInt(), 3);
    EXPECT_EQ(totals.value("failed").toInt(), 1);
    for (const QJsonValue& v : summary.value("units").toArray()) {
        const QJsonObject unit = v.toObject();
        const QString slot = unit.value("slot").toString();
        // Each summary entry points at out/<slot>/result.json. The record there must agree with
        // the summary on the result.
        const QJsonObject record = readJson(unit.value("result_json").toString());
        EXPECT_EQ(unit.value("result_json").toString(), out + "/" + slot + "/result.json");
        EXPECT_EQ(record.value("result").toString(), slot == "c" ? "failed" : "ok") << slot.toStdString();
        EXPECT_EQ(unit.value("result").toString(), record.value("result").toString());
        EXPECT_EQ(unit.value("recorded").toString(), "written");
        // Every slot's transcript must reach the "EV run ended" event.
        QFile transcript(out + "/" + slot + "/transcript.txt");
        ASSERT_TRUE(transcript.open(QIODevice::ReadOnly));
        EXPECT_TRUE(transcript.readAll().contains("EV run ended")) << slot.toStdString();
    }
    // The CI's view: one testcase a unit, c failing with its error code, each with its transcript.
    EXPECT_EQ(junitSchemaProblems(folder.path("ci/junit.xml")), QString());
    // An unreadable file yields an empty JunitFile, so the size assertion below fails instead of
    // the test reading absent cases.
    const JunitFile junit = readJunit(folder.path("ci/junit.xml")).value_or(JunitFile());
    EXPECT_EQ(junit.tests, 4);
    EXPECT_EQ(junit.failures, 1);
    ASSERT_EQ(junit.cases.size(), 4u);
    for (const JunitCase& c : junit.cases) {
        EXPECT_EQ(c.systemOut, out + "/" + c.name + "/transcript.txt");
        // The failure type is empty for exactly the three slots other than c.
        EXPECT_EQ(c.failureType.isEmpty(), c.name != "c") << c.name.toStdString();
    }
    // cases[2] is c, given the a, b, c, d order, and its failure type is c's error code.
    EXPECT_EQ(junit.cases[2].failureType, readJson(out + "/c/result.json").value("error_code").toString());
    EXPECT_FALSE(junit.cases[2].failureType.isEmpty());
    // The runs work under out/<slot>, so a JUnit path passed through to them would land in
    // out/a/ci.
    EXPECT_FALSE(QFile::exists(out + "/a/ci/junit.xml")) << "the runs write no JUnit file of their own";

    const QStringList csv = linesOf(out + "/summary.csv");
    // One header line plus one row per unit.
    ASSERT_EQ(csv.size(), 5);
    EXPECT_TRUE(csv[0].startsWith("slot,port,unit,result,exit_code,image,bytes,seconds,message"));
    // Row 3 is c, failed with exit code 1. Row 1 is a, ok with fw.bin and its 3000 bytes.
    EXPECT_TRUE(csv[3].startsWith("c,") && csv[3].contains(",failed,1,"));
    EXPECT_TRUE(csv[1].startsWith("a,") && csv[1].contains(",ok,0,fw.bin,3000,"));
}

// --unit-id passes to every run: each unit's reply is its id on the board, in the summary and
// in the database, where zarvex results --unit finds the one unit.
TEST(StationUnits, TheUnitIdFromTheBoardToTheDatabase) {
    RunFolder folder;
    folder.writeImage("fw.bin", 1000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess a({"--pty", "--version", "3.1"});
    UnitProcess b({"--pty", "--version", "3.2"});
    ASSERT_TRUE(a.started() && b.started());
    // --unit-id VER makes each unit's answer to VER its id, 3.1 for a and 3.2 for b, as set by
    // --version.
    ZarvexProcess station(folder.path(""), {"station", "load.sld", "--out", "out", "--unit-id", "VER",
                                            "--slot", "a=" + QString::fromStdString(a.where()), "--slot",
                                            "b=" + QString::fromStdString(b.where())});
    ASSERT_TRUE(station.waitForEnd());
    ASSERT_EQ(station.exitCode(), 0) << station.stdErr().toStdString();
    // With a unit id, the stderr line reads "<slot> <id> <port>: done, ok".
    EXPECT_TRUE(station.stdErr().contains("b 3.2 " + QString::fromStdString(b.where()) + ": done, ok"))
        << station.stdErr().toStdString();

    std::map<QString, QString> ids;
    for (const QJsonValue& v : readJson(folder.path("out/summary.json")).value("units").toArray())
        ids[v.toObject().value("slot").toString()] = v.toObject().value("unit_id").toString();
    EXPECT_EQ(ids, (std::map<QString, QString>{{"a", "3.1"}, {"b", "3.2"}}));

    // zarvex results --unit 3.2 must find only b's run.
    ZarvexProcess results(
        folder.path(""), {"results", "--results", "out/results.sqlite", "--unit", "3.2", "--format", "json"});
    ASSERT_TRUE(results.waitForEnd());
    ASSERT_EQ(results.exitCode(), 0) << results.stdErr().toStdString();
    const QJsonArray runs = QJsonDocument::fromJson(results.stdOut()).object().value("runs").toArray();
    ASSERT_EQ(runs.size(), 1) << results.stdOut().toStdString();
    EXPECT_EQ(runs[0].toObject().value("slot").toString(), "b");
    EXPECT_EQ(runs[0].toObject().value("unit_id").toString(), "3.2");
}

// A unit taken away (its link removed) and attached again (the link made anew) is run again.
TEST(StationUnits, LoopRunsEachUnitAttached) {
    RunFolder folder;
    folder.writeImage("fw.bin", 2000);
    folder.write("load.sld", loadScript("fw.bin").toUtf8());
    UnitProcess unit({"--pty", "--loader-mode"});
    ASSERT_TRUE(unit.started());
    const QString link = folder.path("unit-link");
    const QString target = QString::fromStdString(unit.where());
    // The slot names the link, so removing it detaches the unit and linking again reattaches it.
    ASSERT_TRUE(QFile::link(target, link));
    ZarvexProcess station(folder.path(""),
                          {"station", "load.sld", "--slot", "a=" + link, "--loop", "--out", "out"});
    const QString prefix = "a " + link + ": ";
    ASSERT_TRUE(station.waitForText(prefix + "take the unit away")) << station.stdErr().toStdString();
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(station.waitForText(prefix + "waiting for a unit")) << station.stdErr().toStdString();
    ASSERT_TRUE(QFile::link(target, link));
    // The count 2 waits for the second "take the unit away", from the run after reattaching.
    ASSERT_TRUE(station.waitForText(prefix + "take the unit away", 2)) << station.stdErr().toStdString();
    station.signal(SIGINT);
    ASSERT_TRUE(station.waitForEnd());
    EXPECT_EQ(station.exitCode(), 0) << station.stdErr().toStdString();
    // Exactly two runs ended ok, one per attachment.
    EXPECT_EQ(station.stdErr().count(prefix + "done, ok (units "), 2);

    const std::vector<RunRow> rows = rowsIn(folder.path("out/results.sqlite"));
    ASSERT_EQ(rows.size(), 2u);
    // Each attachment is a run of its own, with a distinct run id.
    EXPECT_NE(rows[0].runId, rows[1].runId);
    for (const RunRow& row : rows)
        EXPECT_EQ(row.result, "ok");
    const QJsonObject summary = readJson(folder.path("out/summary.json"));
    // The slot's entry in the summary counts both units it ran.
    EXPECT_EQ(summary.value("slots").toArray().at(0).toObject().value("units").toInt(), 2);
    // Two runs in one slot leave two record files, result.1.json and result.json.
    EXPECT_EQ(readJson(folder.path("out/a/result.1.json")).value("result").toString(), "ok");
    EXPECT_EQ(readJson(folder.path("out/a/result.json")).value("result").toString(), "ok");
}

} // namespace

namespace {

// A run that cannot even start (its stderr file cannot be made) is one failed unit, recorded,
// and the station still ends.
TEST(StationUnits, ARunThatCannotStartIsOneFailure) {
    RunFolder folder;
    folder.write("load.sld", "_FI\n");
    // A directory sitting at out/a/stderr.txt keeps that file from being made, so the run cannot
    // start.
    ASSERT_TRUE(QDir().mkpath(folder.path("out/a/stderr.txt")));
    ZarvexProcess station(folder.path(""), {"station", "load.sld", "--slot", "a=/dev/null", "--out", "out"});
    ASSERT_TRUE(station.waitForEnd());
    // The one failed unit makes the status 1. Its row is still written, with an error saying the
    // run could not be started.
    EXPECT_EQ(station.exitCode(), 1);
    const std::vector<RunRow> rows = rowsIn(folder.path("out/results.sqlite"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].result, "failed");
    EXPECT_NE(rows[0].error.value_or("").find("could not be started"), std::string::npos);
}

} // namespace
