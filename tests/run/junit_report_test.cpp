// The JUnit files of `zarvex run --junit` and `zarvex station --junit`: each checked against
// docs/zarvex-junit.xsd with xmllint, with the testcases a CI server would show. From records
// (every way a run ends) and from real runs of the virtual unit.

#include "run_rig.h"
#include "support/junit_file.h"

#include "app/common/junit_report.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zarvex;
using namespace zarvex::test;

namespace {

// One entry of a record's "loads" array. The file gets a "/line/" prefix, but the expected
// testcase names show only the base name, as in "load 1: fw.bin". Without a code, error_code and
// message are JSON null. With a code, message is "cannot " followed by the code.
QJsonObject load(const char* file, const char* result, const char* code = nullptr) {
    return QJsonObject{{"file", QString("/line/") + file},
                       {"result", result},
                       {"seconds", 1.25},
                       {"error_code", code ? QJsonValue(code) : QJsonValue()},
                       {"message", code ? QJsonValue(QString("cannot ") + code) : QJsonValue()}};
}

QJsonObject record(const char* result, const char* code, const QJsonArray& loads,
                   const QJsonValue& errorAt = QJsonValue()) {
    // A run record as runJunit reads it. error is "load.sld: " followed by the code, which the
    // placed run case expects as its failure message. transcript becomes every testcase's
    // system-out.
    return QJsonObject{{"schema", "zarvex.result/1"},
                       {"result", result},
                       {"error_code", code ? QJsonValue(code) : QJsonValue()},
                       {"error", code ? QJsonValue(QString("load.sld: ") + code) : QJsonValue()},
                       {"error_at", errorAt},
                       {"started_at", "2026-12-13T08:00:00.000Z"},
                       {"duration_s", 3.5},
                       {"script", QJsonObject{{"path", "/line/load.sld"}}},
                       {"loads", loads},
                       {"transcript", "/line/transcript.txt"}};
}

// "name" or "name=type" for each testcase, in order.
std::vector<QString> casesOf(const JunitFile& file) {
    // Flattens the testcases into strings, so that one vector comparison checks names, order and
    // each failure's type. A passing case has no "=".
    std::vector<QString> cases;
    for (const JunitCase& c : file.cases)
        cases.push_back(c.failureType.isEmpty() ? c.name : c.name + "=" + c.failureType);
    return cases;
}

// Writes `xml`, checks it against the schema and reads it back.
JunitFile checked(const QTemporaryDir& dir, const std::string& xml) {
    // Every call reuses "junit.xml" in `dir`, overwriting the previous file. EXPECT rather than
    // ASSERT lets a write or schema failure still go on to compare the cases. value_or gives an
    // empty JunitFile when the file cannot be read, so the comparisons fail instead of crashing.
    const QString path = dir.filePath("junit.xml");
    std::string error;
    EXPECT_TRUE(writeJunitFile(path.toStdString(), xml, error)) << error;
    EXPECT_EQ(junitSchemaProblems(path), QString()) << xml;
    return readJunit(path).value_or(JunitFile());
}

// Each load becomes "load N: <base name>", followed by one "run" case. The run case carries the
// record's error_code, or the result when error_code is null (the last row gives "run=failed"). In
// the image-unreadable row, the failing load already carries the run's code and the run case stays
// passing, so that failure is counted once.
TEST(JunitReport, ARunsTestcasesForEachWayItEnds) {
    struct Case {
        const char* name;
        QJsonObject record;
        std::vector<QString> cases;
    };
    // An error_at. The row at index 5 uses it, and the checks after the loop expect its file, line
    // and command in the failure text as "/line/load.sld:4: _QC \"VER\"".
    const QJsonObject where{{"file", "/line/load.sld"}, {"line", 4}, {"command", "_QC \"VER\""}};
    const std::vector<Case> cases = {
        {"ok", record("ok", nullptr, {load("fw.bin", "ok")}), {"load 1: fw.bin", "run"}},
        {"a load failed: it carries the failure",
         record("failed", "image-unreadable",
                {load("fw.bin", "ok"), load("gone.bin", "file-error", "image-unreadable")}),
         {"load 1: fw.bin", "load 2: gone.bin=image-unreadable", "run"}},
        {"no unit", record("no-unit", "no-unit", {}), {"run=no-unit"}},
        {"refused by the check", record("failed", "check-failed", {}, where), {"run=check-failed"}},
        {"loads ok, but not as many as expected",
         record("failed", "unexpected-load-count", {load("fw.bin", "ok")}),
         {"load 1: fw.bin", "run=unexpected-load-count"}},
        {"a failure after the loads",
         record("failed", "no-response", {load("fw.bin", "ok")}, where),
         {"load 1: fw.bin", "run=no-response"}},
        {"ok without a load, as the exit status says", record("ok", nullptr, {}), {"run"}},
        {"a stand-in record without an error code", record("failed", nullptr, {}), {"run=failed"}},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JunitFile file = checked(dir, runJunit(c.record));
        EXPECT_EQ(file.suites, 1);
        EXPECT_EQ(casesOf(file), c.cases);
        EXPECT_EQ(file.tests, int(c.cases.size()));
        int failures = 0;
        for (const JunitCase& tc : file.cases) {
            failures += tc.failureType.isEmpty() ? 0 : 1;
            // Every testcase, passing or failing, carries the record's transcript path as
            // system-out.
            EXPECT_EQ(tc.systemOut, "/line/transcript.txt");
        }
        EXPECT_EQ(file.failures, failures);
        // The file has failures exactly when the record's result is not "ok". This covers the "ok
        // without a load" row, which has one passing run case.
        EXPECT_EQ(failures > 0, c.record.value("result").toString() != "ok")
            << "the file agrees with the run";
    }
    // cases[5] is "a failure after the loads", the row with error_at. Its last testcase is the run
    // case, whose message is the record's error text.
    const JunitFile placed = checked(dir, runJunit(cases[5].record));
    EXPECT_EQ(placed.cases.back().failureMessage, "load.sld: no-response");
    EXPECT_TRUE(placed.cases.back().failureText.contains("/line/load.sld:4: _QC \"VER\""))
        << placed.cases.back().failureText.toStdString();
}

// A unit's reply may carry bytes that XML 1.0 cannot hold; the file stays valid.
TEST(JunitReport, ControlCharactersInAMessageKeepTheFileValid) {
    QJsonObject r = record("failed", "no-response", {});
    // \x01 and ESC are control characters that XML 1.0 cannot hold as text. The test only requires
    // a valid file and a message that still ends in " end", so it does not matter how they are
    // dropped or replaced, as long as the text after them survives.
    r["error"] = QString("reply \x01\x1b[0m\x7f end");
    QTemporaryDir dir;
    const JunitFile file = checked(dir, runJunit(r));
    ASSERT_EQ(file.cases.size(), 1u);
    EXPECT_TRUE(file.cases[0].failureMessage.endsWith(" end"));
}

TEST(JunitReport, AStationHasOneTestcaseAUnit) {
    QJsonObject identified = record("ok", nullptr, {load("fw.bin", "ok")});
    // The record carries a unit id "SN-7", yet the testcase is expected as "a". The case name
    // comes from the JunitUnit's first field, not from the record.
    identified["unit"] = QJsonObject{{"id", "SN-7"}};
    const std::vector<JunitUnit> units = {
        {"a", "/dev/ttyUSB0", identified, "/out/a/transcript.txt"},
        {"b", "/dev/ttyUSB1", record("failed", "not-in-loader-mode", {}), "/out/b/transcript.txt"},
        {"c", "/dev/ttyUSB2", record("ok", nullptr, {load("fw.bin", "ok")}), ""},
    };
    QTemporaryDir dir;
    // One testcase per unit, in the order given, with the failure type taken from the unit
    // record's error_code. Unit c has an empty transcript path, which comes through as an empty
    // system-out.
    const JunitFile file =
        checked(dir, stationJunit({"line-1", "/line/load.sld", "2026-12-13T08:00:00.000Z", 12.0}, units));
    EXPECT_EQ(casesOf(file), (std::vector<QString>{"a", "b=not-in-loader-mode", "c"}));
    EXPECT_EQ(file.tests, 3);
    EXPECT_EQ(file.failures, 1);
    EXPECT_EQ(file.cases[1].systemOut, "/out/b/transcript.txt");
    EXPECT_EQ(file.cases[2].systemOut, "");
    // An empty list of units still writes a file that passes the schema, with zero tests.
    const JunitFile none =
        checked(dir, stationJunit({"line-1", "/line/load.sld", "2026-12-13T08:00:00.000Z", 0}, {}));
    EXPECT_EQ(none.tests, 0);
}

// The schema is no formality: a file without a failure's type, or with a second suite, fails it.
TEST(JunitReport, TheSchemaRefusesWhatWeDoNotWrite) {
    QTemporaryDir dir;
    const std::string good = runJunit(record("no-unit", "no-unit", {}));
    const struct {
        const char* name;
        std::string from;
        std::string to;
    } faults[] = {
        {"a failure without its type", "type=\"no-unit\" ", ""},
        {"a testcase without its time", " time=\"3.500\">", ">"},
        {"a second testsuite", "</testsuite>", "</testsuite><testsuite/>"},
    };
    // Each fault replaces the first occurrence of a fragment in a file known to be valid. The
    // ASSERT_NE makes sure that fragment still occurs in what runJunit writes, so the test never
    // checks an unaltered file by mistake.
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        std::string bad = good;
        const auto at = bad.find(fault.from);
        ASSERT_NE(at, std::string::npos) << good;
        bad.replace(at, fault.from.size(), fault.to);
        // The file is written with QFile rather than writeJunitFile, so that the altered text
        // reaches disk exactly as edited.
        QFile file(dir.filePath("bad.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(bad));
        file.close();
        EXPECT_NE(junitSchemaProblems(dir.filePath("bad.xml")), QString()) << bad;
    }
}

// Real runs of the virtual unit: ok, a failed load, and no unit at all.
TEST(JunitReport, RunsWriteTheirFileWhateverTheOutcome) {
    RunFolder folder;
    folder.writeImage("fw.bin", 3000);
    folder.write("good.sld", loadScript("fw.bin").toUtf8());
    folder.write("missing.sld", loadScript("missing.bin").toUtf8());
    const struct {
        const char* name;
        QStringList args;
        int exitCode;
        std::vector<QString> cases;
    } rows[] = {
        {"ok", {"good.sld", "--port", "sim"}, 0, {"load 1: fw.bin", "run"}},
        // The check before the run finds the missing image: nothing is loaded.
        {"a missing image", {"missing.sld", "--port", "sim"}, 1, {"run=check-failed"}},
        {"no unit", {"good.sld", "--port", "/dev/zarvex-test-no-such-port"}, 3, {"run=no-unit"}},
        {"a command line refused before --junit is read", {"good.sld", "--baud", "fast"}, 2, {"run=usage"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The previous row's file is removed first, so that it cannot pass for this row's file if
        // a run writes none.
        QFile::remove(folder.path("junit.xml"));
        ZarvexRun run(folder.path(""),
                      row.args + QStringList{"-q", "--junit", "junit.xml", "--transcript", "t.txt"});
        ASSERT_TRUE(run.waitForEnd());
        EXPECT_EQ(run.exitCode(), row.exitCode) << run.stdErr().toStdString();
        EXPECT_EQ(junitSchemaProblems(folder.path("junit.xml")), QString());
        const JunitFile file = readJunit(folder.path("junit.xml")).value_or(JunitFile());
        EXPECT_EQ(casesOf(file), row.cases);
        for (const JunitCase& c : file.cases)
            EXPECT_EQ(c.systemOut, row.exitCode == 2 ? QString() : folder.path("t.txt"));
    }
}

} // namespace
