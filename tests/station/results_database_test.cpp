// The results database in SQLite and the --results argument: each run once, the filters of
// `zarvex results`, a schema from a newer zarvex refused, a database of schema version 1
// still written and then migrated, and URLs that carry a password refused with a message
// that says where the password goes.

#include "station_rig.h"
#include "version1_tables.h"

#include "app/record/results_database.h"
#include "app/record/run_record.h"
#include "app/record/run_row.h"

#include <algorithm>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zarvex;
using zarvex::test::kVersion1Tables;
using zarvex::test::ZarvexProcess;

namespace {

// Builds one run row with the same station, slot, port, script and loads each time, so rows differ
// only in id, start time, serial, unit id and label. The bundle hash is made only when a label is
// given, from the id: sampleRow("r1", ..., "fw 1.0") gets "5er1", which the round trip below
// checks, while a row without a label has neither hash nor label.
RunRow sampleRow(const std::string& id, const std::string& startedAt, std::optional<std::string> serial,
                 std::optional<std::string> unitId = {}, std::optional<std::string> label = {}) {
    RunRow row;
    row.unitId = std::move(unitId);
    row.bundleLabel = std::move(label);
    row.bundleSha256 = row.bundleLabel ? std::optional<std::string>("5e" + id) : std::nullopt;
    row.runId = id;
    row.station = "line-1";
    row.slot = "a";
    row.port = "COM5";
    row.device = "/dev/ttyUSB0";
    row.serial = std::move(serial);
    row.startedAt = startedAt;
    row.endedAt = startedAt;
    row.durationS = 1.5;
    row.scriptPath = "/lines/load.sld";
    row.result = "ok";
    // Two loads: the first complete, the second with no hash and the result "file-error", so a
    // null load column must come back null after a select.
    row.loads = {{"/lines/fw.bin", "ab", 10, "1f", 10, "ok", std::nullopt},
                 {"/lines/boot.bin", std::nullopt, 0, {}, 0, "file-error", std::nullopt}};
    return row;
}

// The four filters of the first versions: since, serial, unit id, bundle label.
RunFilter f4(std::optional<std::string> since, std::optional<std::string> serial,
             std::optional<std::string> unitId, std::optional<std::string> label) {
    // Fields left out of the four stay at RunFilter's defaults; an empty optional puts no
    // condition on its field.
    RunFilter f;
    f.since = std::move(since);
    f.serial = std::move(serial);
    f.unitId = std::move(unitId);
    f.label = std::move(label);
    return f;
}

// Every call names the same results.sqlite in `dir`, so several ResultsDatabase objects made from
// one folder share one file, which the tests below rely on to reopen a database.
ResultsTarget sqliteTarget(const QTemporaryDir& dir) {
    std::string error;
    return *readResultsTarget(dir.filePath("results.sqlite").toStdString(), error);
}

TEST(ResultsDatabase, EachRunOnceAndTheFiltersOfTheList) {
    QTemporaryDir dir;
    ResultsDatabase db(sqliteTarget(dir));
    std::string error;
    ASSERT_TRUE(db.open(error)) << error;
    // r1 and r2 are one millisecond apart across midnight, with r2 exactly at 00:00:00.000; r2 has
    // no serial and no label.
    const std::vector<RunRow> rows = {sampleRow("r1", "2026-12-11T23:59:59.999Z", "FT1", "SN-7", "fw 1.0"),
                                      sampleRow("r2", "2026-12-12T00:00:00.000Z", std::nullopt, "SN-8"),
                                      sampleRow("r3", "2026-12-12T08:00:00.000Z", "FT1", "SN-7", "fw 1.1")};
    for (const RunRow& row : rows) {
        bool added = false;
        ASSERT_TRUE(db.insert(row, added, error)) << error;
        EXPECT_TRUE(added);
    }
    // Set to true first, so the expectation below proves that insert clears it for a run that is
    // already there.
    bool added = true;
    ASSERT_TRUE(db.insert(rows[0], added, error)) << error;
    EXPECT_FALSE(added) << "a run written twice is kept once";

    struct Case {
        RunFilter filter;
        std::vector<std::string> ids;
    };
    // An empty optional; passed as a filter value it means "no condition on this field".
    const std::optional<std::string> any;
    // The expected ids are in start order. The since cases keep r2, which starts exactly at the
    // given time, so since is inclusive. The last case finds nothing because SN-8 is r2, which has
    // no label: the filters combine so a row must pass every one.
    const std::vector<Case> cases = {
        {f4(any, any, any, any), {"r1", "r2", "r3"}},
        {f4("2026-12-12T00:00:00.000Z", any, any, any), {"r2", "r3"}},
        {f4(any, "FT1", any, any), {"r1", "r3"}},
        {f4("2026-12-12T00:00:00.000Z", "FT1", any, any), {"r3"}},
        {f4(any, "nobody", any, any), {}},
        {f4(any, any, "SN-7", any), {"r1", "r3"}},
        {f4(any, any, "SN-8", any), {"r2"}},
        {f4(any, any, any, "fw 1.1"), {"r3"}},
        {f4(any, any, "SN-8", "fw 1.0"), {}},
    };
    for (const Case& c : cases) {
        const auto found = db.select(c.filter, error);
        ASSERT_TRUE(found) << error;
        std::vector<std::string> ids;
        for (const RunRow& row : *found)
            ids.push_back(row.runId);
        EXPECT_EQ(ids, c.ids);
    }
    // The first row of an unfiltered select is r1; every column sampleRow set must come back as
    // written, and the script hash, which sampleRow never sets, must come back null.
    const RunRow back = db.select({}, error)->front();
    EXPECT_EQ(back.serial, "FT1");
    EXPECT_EQ(back.unitId, "SN-7");
    EXPECT_EQ(back.bundleSha256, "5er1");
    EXPECT_EQ(back.bundleLabel, "fw 1.0");
    EXPECT_EQ(back.slot, "a");
    EXPECT_EQ(back.scriptSha256, std::nullopt);
    ASSERT_EQ(back.loads.size(), 2u);
    EXPECT_EQ(back.loads[0].file, "/lines/fw.bin");
    EXPECT_EQ(back.loads[1].sha256, std::nullopt);
    EXPECT_EQ(back.loads[1].result, "file-error");
}

TEST(ResultsDatabase, ANewerSchemaAndAMissingFileAreRefused) {
    QTemporaryDir dir;
    std::string error;
    {
        ResultsDatabase missing(sqliteTarget(dir));
        // The second argument keeps open from making a file; with no file there, it fails with a
        // message naming the missing database.
        EXPECT_FALSE(missing.open(error, false));
        EXPECT_NE(error.find("no results database"), std::string::npos) << error;
    }
    {
        // This open makes the file and its tables, so the raw connection below finds
        // zarvex_schema.
        ResultsDatabase db(sqliteTarget(dir));
        ASSERT_TRUE(db.open(error)) << error;
    }
    {
        // A separate Qt connection, under its own name, writes a version no program of this schema
        // knows, as a newer zarvex would.
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
        raw.setDatabaseName(dir.filePath("results.sqlite"));
        ASSERT_TRUE(raw.open());
        QSqlQuery(raw).exec("INSERT INTO zarvex_schema (version) VALUES (99)");
        raw.close();
    }
    // The QSqlDatabase object went out of scope with the block above; Qt's removeDatabase expects
    // no copy of the connection to be alive when it is called.
    QSqlDatabase::removeDatabase("raw");
    ResultsDatabase newer(sqliteTarget(dir));
    // A database marked with version 99 is refused on open, and the message names that version.
    EXPECT_FALSE(newer.open(error));
    EXPECT_NE(error.find("schema version 99"), std::string::npos) << error;
}

// SQL straight on the file, as another program would send it; false on an error.
bool rawSql(const QString& file, const std::vector<QString>& statements) {
    // `done` turns false on a failed open or statement, and the && skips every statement after the
    // first failure. The block ends `raw` before the connection name is removed, so the same name
    // can be added again on the next call.
    bool done = true;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw-sql");
        raw.setDatabaseName(file);
        done = raw.open();
        for (const QString& statement : statements)
            done = done && QSqlQuery(raw).exec(statement);
        raw.close();
    }
    QSqlDatabase::removeDatabase("raw-sql");
    return done;
}

// A version-1 database is written as version 1 holds it, and says so once; migrate adds the
// columns, after which the unit id and bundle are kept, and what a version-1 program writes
// (its columns only, its version check) still goes in.
TEST(ResultsDatabase, Version1IsWrittenThenMigrated) {
    QTemporaryDir dir;
    const QString file = dir.filePath("results.sqlite");
    // Makes the tables exactly as version 1 defined them, with no ResultsDatabase involved.
    ASSERT_TRUE(rawSql(file, {std::begin(kVersion1Tables), std::end(kVersion1Tables)}));
    std::string error;
    {
        ResultsDatabase db(sqliteTarget(dir));
        ASSERT_TRUE(db.open(error)) << error;
        EXPECT_EQ(db.schemaVersion(), 1);
        // The note is given once per open database: the first call returns text, the second
        // returns nothing.
        EXPECT_FALSE(oldSchemaNote(db).empty());
        EXPECT_TRUE(oldSchemaNote(db).empty()) << "said once";
        bool added = false;
        ASSERT_TRUE(
            db.insert(sampleRow("old", "2026-12-12T08:00:00.000Z", "FT1", "SN-7", "fw 1.0"), added, error))
            << error;
        EXPECT_TRUE(added);
        const auto rows = db.select({}, error);
        ASSERT_TRUE(rows) << error;
        ASSERT_EQ(rows->size(), 1u);
        EXPECT_EQ(rows->front().serial, "FT1");
        EXPECT_EQ(rows->front().loads.size(), 2u);
        // Version 1 has no unit id column, so the SN-7 given to insert is dropped and the row
        // reads back without it, while serial and loads survive.
        EXPECT_EQ(rows->front().unitId, std::nullopt);
        // A filter on a column the schema lacks makes select fail (an empty optional), not return
        // an empty list.
        EXPECT_FALSE(db.select(f4({}, {}, "SN-7", {}), error))
            << "a unit filter on version 1 is an error, not an empty list";
    }
    {
        ResultsDatabase db(sqliteTarget(dir));
        SchemaChange change;
        // A fresh object on the same file; migrate reports into `change` the columns it added, the
        // objects it made and the rows it filled.
        ASSERT_TRUE(db.open(error) && db.migrate(change, error)) << error;
        // Eight columns over two tables, in the order migrate adds them.
        EXPECT_EQ(change.columns, (std::vector<QString>{"zarvex_runs.unit_id", "zarvex_runs.bundle_sha256",
                                                        "zarvex_runs.bundle_label", "zarvex_runs.error_code",
                                                        "zarvex_runs.waits", "zarvex_runs.record",
                                                        "zarvex_runs.run_folder", "zarvex_loads.version"}));
        for (const char* index :
             {"zarvex_runs_unit_id", "zarvex_runs_started_run", "zarvex_runs_error_started"})
            EXPECT_NE(std::find(change.objects.begin(), change.objects.end(), index), change.objects.end())
                << index;
        for (const char* table : {"zarvex_stations", "zarvex_station_slots"}) // the live state's tables
            EXPECT_NE(std::find(change.objects.begin(), change.objects.end(), table), change.objects.end())
                << table;
        // The first runs and their triggers, filled from the run there (a unit of its own).
        for (const char* made : {"zarvex_first_runs", "zarvex_unit_totals", "zarvex_runs_first_run",
                                 "zarvex_runs_first_settled", "zarvex_first_runs_counted"})
            EXPECT_NE(std::find(change.objects.begin(), change.objects.end(), made), change.objects.end())
                << made;
        // One row in each table, both filled from the single run "old" written before the
        // migration.
        EXPECT_EQ(change.filled, (std::vector<std::pair<QString, qint64>>{{"zarvex_first_runs", 1},
                                                                          {"zarvex_unit_totals", 1}}));
        EXPECT_EQ(db.schemaVersion(), kResultsSchemaVersion);
        // Migrating an already current database adds nothing and leaves `change` empty.
        ASSERT_TRUE(db.migrate(change, error)) << error;
        EXPECT_TRUE(change.empty()) << "a second migrate has nothing to add";
    }
    // Writes only version 1's columns, as a version-1 program would after the migration.
    ASSERT_TRUE(rawSql(file, {"INSERT INTO zarvex_runs (run_id, station, started_at, result, exit_code)"
                              " VALUES ('v1', 'line-1', '2026-12-12T09:00:00.000Z', 'ok', 0)"}));
    ResultsDatabase db(sqliteTarget(dir));
    ASSERT_TRUE(db.open(error)) << error;
    EXPECT_EQ(db.schemaVersion(), kResultsSchemaVersion);
    EXPECT_TRUE(oldSchemaNote(db).empty());
    bool added = false;
    ASSERT_TRUE(
        db.insert(sampleRow("new", "2026-12-12T10:00:00.000Z", "FT1", "SN-7", "fw 1.0"), added, error))
        << error;
    // Only "new" has the unit id: "old" was written before the column existed and "v1" gives none.
    const auto unit = db.select(f4({}, {}, "SN-7", {}), error);
    ASSERT_TRUE(unit) << error;
    ASSERT_EQ(unit->size(), 1u);
    EXPECT_EQ(unit->front().runId, "new");
    EXPECT_EQ(unit->front().bundleLabel, "fw 1.0");
    // Three runs: "old", "v1" and "new".
    EXPECT_EQ(db.select({}, error).value_or(std::vector<RunRow>()).size(), 3u);
    const auto units = db.summary({}, SummaryBy::Station, error);
    ASSERT_TRUE(units) << error;
    ASSERT_EQ(units->size(), 1u);
    // Runs without a unit id count as a unit each, so "old", "v1" and the SN-7 run make 3.
    EXPECT_EQ(units->front().units, 3) << "the run a version-1 program wrote counts too";
    QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "gate");
    raw.setDatabaseName(file);
    ASSERT_TRUE(raw.open());
    // Read outside ResultsDatabase: the highest version in zarvex_schema is still 1 after the
    // migration, so schemaVersion() must get the current version from something other than a
    // larger row here.
    QSqlQuery gate("SELECT MAX(version) FROM zarvex_schema", raw);
    ASSERT_TRUE(gate.next());
    EXPECT_EQ(gate.value(0).toInt(), 1) << "a version-1 program's check of the schema still lets it write";
    // Ends the active query before the connection closes.
    gate.finish();
    raw.close();
}

// `zarvex results` filters by unit id and bundle label, and says on a version-1 database
// that it cannot, rather than listing nothing.
TEST(ResultsCommand, UnitAndLabelFilters) {
    QTemporaryDir dir;
    std::string error;
    {
        ResultsDatabase db(sqliteTarget(dir));
        ASSERT_TRUE(db.open(error)) << error;
        // r1 and r2 share the label "fw 1.0", r1 and r3 share SN-7, and r3 has no label. The block
        // ends `db` before the zarvex processes read the file.
        for (const RunRow& row : {sampleRow("r1", "2026-12-12T08:00:00.000Z", "FT1", "SN-7", "fw 1.0"),
                                  sampleRow("r2", "2026-12-12T09:00:00.000Z", "FT2", "SN-8", "fw 1.0"),
                                  sampleRow("r3", "2026-12-12T10:00:00.000Z", "FT1", "SN-7")}) {
            bool added = false;
            ASSERT_TRUE(db.insert(row, added, error)) << error;
        }
    }
    // The last case matches nothing and still exits 0 with an empty list.
    const struct {
        QStringList filter;
        QStringList ids;
    } cases[] = {
        {{"--unit", "SN-7"}, {"r1", "r3"}},
        {{"--label", "fw 1.0"}, {"r1", "r2"}},
        {{"--unit", "SN-7", "--label", "fw 1.0"}, {"r1"}},
        {{"--unit", "SN-9"}, {}},
    };
    for (const auto& c : cases) {
        // No --results is given; the command runs in `dir`, and the expected ids show it reads the
        // results.sqlite there.
        ZarvexProcess list(dir.path(), QStringList{"results", "--format", "json"} + c.filter);
        ASSERT_TRUE(list.waitForEnd());
        ASSERT_EQ(list.exitCode(), 0) << list.stdErr().toStdString();
        QStringList ids;
        for (const QJsonValue& run : QJsonDocument::fromJson(list.stdOut()).object().value("runs").toArray())
            ids << run.toObject().value("run_id").toString();
        EXPECT_EQ(ids, c.ids) << c.filter.join(' ').toStdString();
    }
    QTemporaryDir old;
    ASSERT_TRUE(
        rawSql(old.filePath("results.sqlite"), {std::begin(kVersion1Tables), std::end(kVersion1Tables)}));
    // A unit filter on a version-1 database fails with exit 1 and points to the migrate command,
    // rather than listing nothing.
    ZarvexProcess refused(old.path(), {"results", "--unit", "SN-7"});
    ASSERT_TRUE(refused.waitForEnd());
    EXPECT_EQ(refused.exitCode(), 1) << refused.stdErr().toStdString();
    EXPECT_TRUE(refused.stdErr().contains("zarvex results migrate")) << refused.stdErr().toStdString();
}

// The unit's id and the bundle come from the record; a record without them leaves them null.
TEST(RunRowFromRecord, UnitIdAndBundle) {
    const QJsonObject full{
        {"unit", QJsonObject{{"id", "SN-7"}, {"last_reply", "2.06"}}},
        {"bundle", QJsonObject{{"sha256", "ab12"}, {"label", "fw 1.0"}, {"signed", false}}}};
    // The unit id and last reply come from the "unit" object and the bundle's hash and label from
    // the "bundle" object; "signed" is not read back here.
    const RunRow row = runRowFromRecord(full, {"line-1", std::nullopt, "COM5", std::nullopt});
    EXPECT_EQ(row.unitId, "SN-7");
    EXPECT_EQ(row.lastReply, "2.06");
    EXPECT_EQ(row.bundleSha256, "ab12");
    EXPECT_EQ(row.bundleLabel, "fw 1.0");
    // A unit object without an id and a null bundle leave all three columns null, not empty text.
    const QJsonObject bare{{"unit", QJsonObject{{"last_reply", QJsonValue()}}}, {"bundle", QJsonValue()}};
    const RunRow plain = runRowFromRecord(bare, {"line-1", std::nullopt, "COM5", std::nullopt});
    EXPECT_EQ(plain.unitId, std::nullopt);
    EXPECT_EQ(plain.bundleSha256, std::nullopt);
    EXPECT_EQ(plain.bundleLabel, std::nullopt);
}

// A `zarvex run --results` row names its TCP port as a port text: an IPv6 address in brackets.
TEST(RunRowFromRecord, TcpPortTextFromTheRecordsLink) {
    const struct {
        const char* host;
        const char* port;
    } cases[] = {
        {"::1", "tcp://[::1]:5000"},
        {"unit.local", "tcp://unit.local:5000"},
        {"192.168.1.20", "tcp://192.168.1.20:5000"},
    };
    for (const auto& c : cases) {
        const QJsonObject record{{"link", QJsonObject{{"kind", "tcp"}, {"host", c.host}, {"port", 5000}}}};
        // The place's port text is empty, so the record's link alone makes the port column.
        EXPECT_EQ(runRowFromRecord(record, {"line-1", std::nullopt, "", std::nullopt}).port, c.port);
    }
}

TEST(ResultsTarget, SqliteFilesAndPostgresUrls) {
    struct Case {
        const char* text;
        // The expected fields below are checked only for a case that must parse.
        std::string error; // a part of it; empty: understood
        std::string host;
        int port;
        std::string user;
        std::string database;
        std::string options;
    };
    // A URL without a port gives port 0. A percent-encoded host decodes to a socket folder,
    // "%2Frun%2Fpostgresql" to "/run/postgresql". A host= option replaces the URL's host ("x"
    // becomes "/tmp/pg") but keeps its port 5432 and is taken out of the options, while other
    // options stay. A password in the URL is refused with the place it belongs.
    const std::vector<Case> cases = {
        {"postgresql://line@db.example:5433/results", "", "db.example", 5433, "line", "results", ""},
        {"postgres://line@db/results?sslmode=verify-full", "", "db", 0, "line", "results",
         "sslmode=verify-full"},
        {"postgresql://line@%2Frun%2Fpostgresql/results", "", "/run/postgresql", 0, "line", "results", ""},
        {"postgresql://line@x:5432/results?host=/tmp/pg&connect_timeout=2", "", "/tmp/pg", 5432, "line",
         "results", "connect_timeout=2"},
        {"postgresql://line:secret@db/results", "~/.pgpass", "", 0, "", "", ""},
        {"postgresql://line@db/results?password=secret", "PGPASSWORD", "", 0, "", "", ""},
        {"postgresql://line@db/results?colour=blue", "'colour' is not understood", "", 0, "", "", ""},
        {"postgresql://line@[::1]:6000/results", "", "::1", 6000, "line", "results", ""},
        {"postgresql://line@db:port/results", "the port", "", 0, "", "", ""},
        {"postgresql://line@db", "name the database", "", 0, "", "", ""},
        {"mysql://line@db/results", "SQLite file or postgresql://", "", 0, "", "", ""},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto target = readResultsTarget(c.text, error);
        if (!c.error.empty()) {
            EXPECT_FALSE(target) << c.text;
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
            // Each refusal is also checked not to repeat the password it was given.
            EXPECT_EQ(error.find("secret"), std::string::npos) << "the message repeats no password";
            continue;
        }
        ASSERT_TRUE(target) << c.text << ": " << error;
        EXPECT_TRUE(target->isPostgres());
        EXPECT_EQ(target->host, c.host) << c.text;
        EXPECT_EQ(target->port, c.port) << c.text;
        EXPECT_EQ(target->user, c.user) << c.text;
        EXPECT_EQ(target->database, c.database) << c.text;
        EXPECT_EQ(target->connectOptions, c.options) << c.text;
    }
    std::string error;
    const auto file = readResultsTarget("runs/results.sqlite", error);
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->isPostgres());
    // A relative file path becomes absolute: it starts at "/" and ends in the path as given.
    EXPECT_TRUE(file->path.starts_with("/") && file->path.ends_with("/runs/results.sqlite"));
}

} // namespace

// A new database has every column and index of every version at once, so migrate has
// nothing to add to it; and times are kept in UTC as one text form, whatever zone a record
// gave, so that they sort as times.
TEST(ResultsDatabase, ANewDatabaseIsCompleteAtOnce) {
    QTemporaryDir dir;
    ResultsDatabase db(sqliteTarget(dir));
    std::string error;
    ASSERT_TRUE(db.open(error)) << error;
    EXPECT_EQ(db.schemaVersion(), kResultsSchemaVersion);
    // A freshly made database lacks no column, so it is already at the current version without a
    // migration.
    EXPECT_TRUE(db.missingColumns().empty());
    const SchemaFacts facts = SchemaFacts::read(db.connection());
    // A fill makes no object, and a PostgreSQL function has none in SQLite.
    for (const SchemaStep& step : schemaSteps()) {
        // Every object of every schema step must exist, except fills, which make no object, and
        // objects with no SQL for this database.
        for (const SchemaObject& object : step.objects) {
            if (object.kind != SchemaObject::Kind::Fill && object.sql) {
                EXPECT_TRUE(facts.hasObject(object.name)) << object.name;
            }
        }
    }
    SchemaChange change;
    ASSERT_TRUE(db.migrate(change, error)) << error;
    // Since nothing is missing, migrate changes nothing on a new database.
    EXPECT_TRUE(change.empty());

    // Times are stored in UTC with milliseconds: "09:30:00.500+01:30" less 1 h 30 min is
    // "08:00:00.500Z", a time without milliseconds gets ".000", and text that is no time is kept
    // unchanged.
    const struct {
        const char* given;
        const char* kept;
    } times[] = {
        {"2026-12-12T08:00:00.000Z", "2026-12-12T08:00:00.000Z"},
        {"2026-12-12T09:30:00.500+01:30", "2026-12-12T08:00:00.500Z"},
        {"2026-12-12T08:00:01Z", "2026-12-12T08:00:01.000Z"},
        {"not a time", "not a time"},
    };
    for (const auto& t : times)
        EXPECT_EQ(storedTime(t.given), t.kept) << t.given;
}

// A run's row from its typed record and from the record's JSON agree column for column, so
// that the run command, the window and the station (which reads its runs' files) record a
// run alike.
TEST(RunRowFromRecord, TypedAndJsonAgree) {
    RunRecord record;
    record.runId = "r-1";
    record.result = RunResult::Failed;
    record.exitCode = 1;
    record.errorCode = ErrorCode::NoPromptAfterUpload;
    record.startedAt = "2026-12-12T08:00:00.000Z";
    record.endedAt = "2026-12-12T08:00:02.500Z";
    record.durationS = 2.5;
    record.waits = "prompt";
    record.scriptPath = "/lines/load.sld";
    record.scriptSha256 = "aa11";
    // The bundle gives the row its hash and label, as in the JSON test above.
    record.bundle = BundleEntry{"/lines/fw.zvb", "5e5e", "fw 1.0", false, false, std::nullopt};
    record.unitId = "SN-7";
    record.lastReply = "2.06";
    record.error = "load.sld:4: no prompt";
    // An IPv6 TCP link; the row's port text must come out bracketed, as checked below.
    LinkEntry tcp;
    tcp.tcp = true;
    tcp.host = "::1";
    tcp.tcpPort = 2000;
    record.link = tcp;
    LoadEntry load;
    load.file = "/lines/fw.bin";
    load.sha256 = "ab";
    load.size = 10;
    load.checksum = "1f";
    load.version = "2.06";
    load.bytesSent = 10;
    load.result = "failed";
    record.loads = {load};
    // The last field of the place becomes the row's run folder, checked below.
    const RunPlace place{"line-1", "a", "", "/lines/out/a"};
    // Two paths to a row: straight from the typed record, and through the record's JSON text read
    // back.
    const RunRow typed = runRowOf(record, place);
    const RunRow parsed = runRowFromRecord(
        QJsonDocument::fromJson(QByteArray::fromStdString(recordJson(record))).object(), place);
    // Columns are compared by position, so both rows must give the same columns in the same order.
    const Columns a = runColumns(typed);
    const Columns b = runColumns(parsed);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The record column holds the JSON of the whole record, whose keys may come in another
        // order; it is compared below as parsed JSON, where the order of keys does not matter.
        if (a[i].first == "record")
            continue; // the same object, its keys in another order
        EXPECT_EQ(a[i].second, b[i].second) << a[i].first.toStdString();
    }
    EXPECT_EQ(typed.port, "tcp://[::1]:2000");
    // The error code is stored as text, not as the enum's number.
    EXPECT_EQ(typed.errorCode, "no-prompt-after-upload");
    EXPECT_EQ(typed.runFolder, "/lines/out/a");
    ASSERT_EQ(typed.loads.size(), 1u);
    EXPECT_EQ(loadColumns(typed.loads[0]), loadColumns(parsed.loads[0]));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(*typed.record)),
              QJsonDocument::fromJson(QByteArray::fromStdString(*parsed.record)));
}
