// `zarvex results import DIR`: every run record under a folder recorded once, keyed by its
// run_id or else by the SHA-256 of its file; a record cut short named as unreadable and the
// rest imported; the database a station's folder names taken without --results.

#include "station_rig.h"

#include "app/record/results_database.h"
#include "app/record/run_record.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <map>

using namespace zarvex;
using namespace zarvex::test;

namespace {

QByteArray recordOf(const std::string& runId, RunResult result) {
    RunRecord r;
    r.runId = runId;
    r.result = result;
    r.exitCode = exitCodeFor(result, 0);
    r.startedAt = "2026-12-12T08:00:00.000Z";
    r.endedAt = "2026-12-12T08:00:09.000Z";
    r.durationS = 9;
    r.scriptPath = "/lines/load.sld";
    r.link = LinkEntry{};
    r.link->port = "/dev/ttyUSB7";
    r.link->baud = 115200;
    LoadEntry load;
    load.file = "/lines/fw.bin";
    load.sha256 = "ab";
    load.size = load.bytesSent = 100;
    r.loads = {load};
    return QByteArray::fromStdString(recordJson(r));
}

QByteArray withoutRunId(const QByteArray& record) {
    QJsonObject o = QJsonDocument::fromJson(record).object();
    o.remove("run_id");
    return QJsonDocument(o).toJson();
}

QByteArray stationSummary(const QString& results) {
    const QJsonObject slot{{"name", "a"}, {"port", "COM7"}};
    return QJsonDocument(QJsonObject{{"schema", "zarvex.station/1"},
                                     {"station", "line-9"},
                                     {"results", results},
                                     {"slots", QJsonArray{slot}}})
        .toJson();
}

// ASSERT_TRUE inside a void helper returns only from this helper, so the calling test keeps going
// after a failed mkpath and fails later, when the file is written.
void makeFolder(const RunFolder& folder, const QStringList& subfolders) {
    for (const QString& sub : subfolders)
        ASSERT_TRUE(QDir().mkpath(folder.path(sub)));
}

// An empty results database.
void makeDatabase(const QString& path) {
    // Opening the database leaves its file on disk, and TheDatabaseItGoesTo needs that file to
    // exist before import runs.
    std::string error;
    ResultsDatabase db(*readResultsTarget(path.toStdString(), error));
    ASSERT_TRUE(db.open(error)) << error;
}

// Keys rows by run id; a repeated id keeps only the last row, so the size of the map counts
// distinct ids rather than rows.
std::map<std::string, RunRow> byId(const std::vector<RunRow>& rows) {
    std::map<std::string, RunRow> all;
    for (const RunRow& row : rows)
        all[row.runId] = row;
    return all;
}

// What one run of the command left: its exit code, stdout trimmed to its one summary line, and
// stderr, where unreadable files and usage errors are named.
struct Imported {
    std::optional<int> exitCode;
    QString line;
    QString err;
};

// Runs `zarvex results import` with workDir as its working folder, so relative paths in args and
// the fallback results.sqlite resolve against it.
Imported import(const QString& workDir, const QStringList& args) {
    ZarvexProcess p(workDir, QStringList{"results", "import"} + args);
    EXPECT_TRUE(p.waitForEnd());
    return {p.exitCode(), QString::fromUtf8(p.stdOut()).trimmed(), p.stdErr()};
}

// A station's folder, a record from elsewhere without a run_id, a record cut short, an
// empty file and JSON that is no record: three runs in, two files named, twice the same.
TEST(ResultsImport, EachRecordOnceTheUnreadableNamed) {
    RunFolder folder;
    makeFolder(folder, {"line/a", "line/old/deep"});
    // The summary names line/results.sqlite and slot a on COM7, so records under line/a take
    // station, slot and port from it.
    folder.write("line/summary.json", stationSummary(folder.path("line/results.sqlite")));
    folder.write("line/a/result.json", recordOf("run-a2", RunResult::Ok));
    folder.write("line/a/result.1.json", recordOf("run-a1", RunResult::NoUnit));
    // Keyed by the SHA-256 of these very bytes, so the same QByteArray must be both written and
    // hashed.
    const QByteArray noId = withoutRunId(recordOf("", RunResult::Ok));
    folder.write("line/old/deep/run.json", noId);
    // Cut to 120 bytes, the JSON no longer parses, so the file counts as unreadable.
    folder.write("line/a/result.2.json", recordOf("run-cut", RunResult::Ok).left(120));
    folder.write("line/old/empty.json", "");
    // Valid JSON that is no run record; the command neither imports it nor names it.
    folder.write("line/old/other.json", R"({"schema": "zarvex.station/1"})");
    folder.write("line/old/list.json", "[1, 2]");

    const Imported first = import(folder.path(""), {"line"});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    // 5 = 3 records read plus 2 unreadable (result.2.json, empty.json); summary.json, other.json
    // and list.json count in neither.
    EXPECT_EQ(first.line, "imported 3 of 5 runs (0 already recorded, 2 unreadable)");
    EXPECT_TRUE(first.err.contains(folder.path("line/a/result.2.json"))) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(folder.path("line/old/empty.json"))) << first.err.toStdString();
    EXPECT_FALSE(first.err.contains("other.json") || first.err.contains("list.json"));

    const std::map<std::string, RunRow> rows = byId(rowsIn(folder.path("line/results.sqlite")));
    const std::string sha = QCryptographicHash::hash(noId, QCryptographicHash::Sha256).toHex().toStdString();
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_TRUE(rows.count("run-a1") && rows.count("run-a2") && rows.count(sha));
    EXPECT_EQ(rows.at("run-a2").station, "line-9") << "a slot's record is kept as its station kept it";
    EXPECT_EQ(rows.at("run-a2").slot, "a");
    EXPECT_EQ(rows.at("run-a2").port, "COM7");
    EXPECT_EQ(rows.at("run-a2").result, "ok");
    ASSERT_EQ(rows.at("run-a2").loads.size(), 1u);
    EXPECT_EQ(rows.at("run-a1").result, "no-unit");
    EXPECT_EQ(rows.at("run-a1").exitCode, 3);
    // The deep record lies outside a station's folder, so it gets the host as station, no slot,
    // and the port from its own link entry.
    EXPECT_EQ(rows.at(sha).station, hostName()) << "a record outside a station's folder";
    EXPECT_EQ(rows.at(sha).slot, std::nullopt);
    EXPECT_EQ(rows.at(sha).port, "/dev/ttyUSB7");

    const Imported second = import(folder.path(""), {"line"});
    EXPECT_EQ(second.exitCode, 0);
    // All three keys are already stored, so none is added and the two unreadable files are
    // reported again.
    EXPECT_EQ(second.line, "imported 0 of 5 runs (3 already recorded, 2 unreadable)");
    EXPECT_EQ(rowsIn(folder.path("line/results.sqlite")).size(), 3u);
}

// Without --results: the database the station's summary names, else the folder's own
// results.sqlite, else results.sqlite where zarvex runs; --results before all of them.
TEST(ResultsImport, TheDatabaseItGoesTo) {
    struct Case {
        const char* what;
        const char* named;  // by summary.json; empty: no summary
        bool ownFile;       // DIR/results.sqlite is there
        QStringList option; // --results
        const char* wanted; // where the run goes, from the work folder
    };
    const std::vector<Case> cases = {
        {"named by the summary", "elsewhere/line.sqlite", true, {}, "elsewhere/line.sqlite"},
        {"a named file that is gone", "gone/line.sqlite", true, {}, "out/results.sqlite"},
        {"the folder's own", "", true, {}, "out/results.sqlite"},
        {"no station there", "", false, {}, "results.sqlite"},
        {"--results first", "elsewhere/line.sqlite", true, {"--results", "given.sqlite"}, "given.sqlite"},
    };
    // Each case gets a fresh RunFolder, so a database made for one case cannot receive another
    // case's run.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunFolder folder;
        makeFolder(folder, {"out/a", "elsewhere", "gone"});
        folder.write("out/a/result.json", recordOf("run-1", RunResult::Ok));
        if (*c.named)
            folder.write("out/summary.json", stationSummary(folder.path(c.named)));
        // Only the elsewhere file is created; gone/line.sqlite is named but never made, so that
        // case falls back to out/results.sqlite.
        if (std::string(c.named) == "elsewhere/line.sqlite")
            makeDatabase(folder.path(c.named));
        if (c.ownFile)
            makeDatabase(folder.path("out/results.sqlite"));
        const Imported done = import(folder.path(""), QStringList{"out"} + c.option);
        EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
        EXPECT_EQ(done.line, "imported 1 of 1 runs (0 already recorded, 0 unreadable)");
        // Reading c.wanted rather than trusting the command's output line shows which database
        // actually took the run.
        const std::vector<RunRow> rows = rowsIn(folder.path(c.wanted));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].runId, "run-1");
    }
}

// Usage errors must exit 2 and an unusable database 1; in every case stdout stays empty and stderr
// says why.
TEST(ResultsImport, UsageAndADatabaseThatCannotBeWritten) {
    RunFolder folder;
    makeFolder(folder, {"out/a"});
    folder.write("out/a/result.json", recordOf("run-1", RunResult::Ok));
    // 4096 bytes of 'x' make a file that exists but does not open as a database, giving status 1
    // rather than a usage error.
    folder.write("not-a-database.sqlite", QByteArray(4096, 'x'));
    struct Case {
        QStringList args;
        int status;
    };
    // In order: no folder, a folder that does not exist, two folders, an option import does not
    // take, --results without a value, and a PostgreSQL URL, all status 2; only the unopenable
    // file gives 1.
    const std::vector<Case> cases = {
        {{}, 2},
        {{"missing"}, 2},
        {{"out", "out"}, 2},
        {{"out", "--since", "2026-12-12"}, 2},
        {{"out", "--results"}, 2},
        {{"out", "--results", "postgresql://line:secret@db/zarvex"}, 2},
        {{"out", "--results", "not-a-database.sqlite"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Imported done = import(folder.path(""), c.args);
        EXPECT_EQ(done.exitCode, c.status) << done.err.toStdString();
        EXPECT_TRUE(done.line.isEmpty()) << done.line.toStdString();
        EXPECT_FALSE(done.err.isEmpty());
    }
}

} // namespace
