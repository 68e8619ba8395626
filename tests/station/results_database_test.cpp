// The results database in SQLite and the --results argument: each run once, the filters of
// `zarvex results`, a schema from a newer zarvex refused, and URLs that carry a password
// refused with a message that says where the password goes.

#include "app/database/results_database.h"
#include "app/database/run_row.h"

#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zarvex;

namespace {

RunRow sampleRow(const std::string& id, const std::string& startedAt, std::optional<std::string> serial) {
    RunRow row;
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
    row.loads = {{"/lines/fw.bin", "ab", 10, "1f", 10, "ok"},
                 {"/lines/boot.bin", std::nullopt, 0, {}, 0, "file-error"}};
    return row;
}

ResultsTarget sqliteTarget(const QTemporaryDir& dir) {
    std::string error;
    return *readResultsTarget(dir.filePath("results.sqlite").toStdString(), error);
}

TEST(ResultsDatabase, EachRunOnceAndTheFiltersOfTheList) {
    QTemporaryDir dir;
    ResultsDatabase db(sqliteTarget(dir));
    std::string error;
    ASSERT_TRUE(db.open(error)) << error;
    const std::vector<RunRow> rows = {sampleRow("r1", "2026-12-11T23:59:59.999Z", "FT1"),
                                      sampleRow("r2", "2026-12-12T00:00:00.000Z", std::nullopt),
                                      sampleRow("r3", "2026-12-12T08:00:00.000Z", "FT1")};
    for (const RunRow& row : rows) {
        bool added = false;
        ASSERT_TRUE(db.insert(row, added, error)) << error;
        EXPECT_TRUE(added);
    }
    bool added = true;
    ASSERT_TRUE(db.insert(rows[0], added, error)) << error;
    EXPECT_FALSE(added) << "a run written twice is kept once";

    struct Case {
        RunFilter filter;
        std::vector<std::string> ids;
    };
    const std::vector<Case> cases = {
        {{}, {"r1", "r2", "r3"}},    {{"2026-12-12T00:00:00.000Z", {}}, {"r2", "r3"}},
        {{{}, "FT1"}, {"r1", "r3"}}, {{"2026-12-12T00:00:00.000Z", "FT1"}, {"r3"}},
        {{{}, "nobody"}, {}},
    };
    for (const Case& c : cases) {
        const auto found = db.select(c.filter, error);
        ASSERT_TRUE(found) << error;
        std::vector<std::string> ids;
        for (const RunRow& row : *found)
            ids.push_back(row.runId);
        EXPECT_EQ(ids, c.ids);
    }
    const RunRow back = db.select({}, error)->front();
    EXPECT_EQ(back.serial, "FT1");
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
        EXPECT_FALSE(missing.open(error, false));
        EXPECT_NE(error.find("no results database"), std::string::npos) << error;
    }
    {
        ResultsDatabase db(sqliteTarget(dir));
        ASSERT_TRUE(db.open(error)) << error;
    }
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
        raw.setDatabaseName(dir.filePath("results.sqlite"));
        ASSERT_TRUE(raw.open());
        QSqlQuery(raw).exec("INSERT INTO zarvex_schema (version) VALUES (99)");
        raw.close();
    }
    QSqlDatabase::removeDatabase("raw");
    ResultsDatabase newer(sqliteTarget(dir));
    EXPECT_FALSE(newer.open(error));
    EXPECT_NE(error.find("schema version 99"), std::string::npos) << error;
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
        EXPECT_EQ(runRowFromRecord(record, {"line-1", std::nullopt, ""}).port, c.port);
    }
}

TEST(ResultsTarget, SqliteFilesAndPostgresUrls) {
    struct Case {
        const char* text;
        std::string error; // a part of it; empty: understood
        std::string host;
        int port;
        std::string user;
        std::string database;
        std::string options;
    };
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
    EXPECT_TRUE(file->path.starts_with("/") && file->path.ends_with("/runs/results.sqlite"));
}

} // namespace
