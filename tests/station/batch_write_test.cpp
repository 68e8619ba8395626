// Runs written many to a statement, in SQLite and in PostgreSQL (skipped without its server):
// a batch larger than one statement, a run given twice, runs already there and their loads
// kept once; a run the database refuses fails alone and the rest of its batch goes in; the
// spool forgets what the server took and keeps what it refused.

#include "pg_cluster.h"

#include "app/record/batch_retry.h"
#include "app/record/results_database.h"
#include "app/record/run_spool.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace zarvex;
using zarvex::test::PgCluster;

namespace {

RunRow runOf(const std::string& id, int loads = 2) {
    RunRow row;
    row.runId = id;
    row.station = "line-1";
    row.port = "COM5";
    row.startedAt = row.endedAt = "2026-12-12T08:00:00.000Z";
    row.scriptPath = "/lines/load.sld";
    row.result = "ok";
    row.record =
        QJsonDocument(QJsonObject{{"schema", "zarvex.result/1"}, {"run_id", QString::fromStdString(id)}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    for (int i = 0; i < loads; ++i)
        row.loads.push_back({"/lines/fw" + std::to_string(i) + ".bin", "ab", 10, "1f", 10, "ok", "2.06"});
    return row;
}

std::vector<RunRow> runsOf(const std::string& prefix, int from, int to) {
    std::vector<RunRow> rows;
    for (int i = from; i < to; ++i)
        rows.push_back(runOf(prefix + std::to_string(i)));
    return rows;
}

// A database of each kind: its target text, and the SQL that makes it refuse the run "bad".
struct Database {
    const char* name;
    std::string target;
    std::vector<QString> refuseBad;
};

class Databases {
public:
    Databases() {
        list_.push_back({"sqlite",
                         dir_.filePath("results.sqlite").toStdString(),
                         {"CREATE TRIGGER refuse_bad BEFORE INSERT ON zarvex_runs WHEN NEW.run_id = 'bad'"
                          " BEGIN SELECT RAISE(ABORT, 'bad run'); END"}});
        if (PgCluster::binFolder().isEmpty())
            return;
        cluster_ = std::make_unique<PgCluster>();
        if (!cluster_->create()) {
            ADD_FAILURE() << cluster_->error().toStdString();
            return;
        }
        list_.push_back(
            {"postgresql",
             cluster_->url("zarvex").toStdString(),
             {"CREATE FUNCTION refuse_bad() RETURNS trigger AS $$ BEGIN IF NEW.run_id = 'bad' THEN"
              " RAISE EXCEPTION 'bad run'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql",
              "CREATE TRIGGER refuse_bad BEFORE INSERT ON zarvex_runs FOR EACH ROW"
              " EXECUTE FUNCTION refuse_bad()"}});
    }
    const std::vector<Database>& list() const { return list_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<PgCluster> cluster_;
    std::vector<Database> list_;
};

std::unique_ptr<ResultsDatabase> opened(const std::string& target) {
    std::string error;
    auto db = std::make_unique<ResultsDatabase>(*readResultsTarget(target, error));
    EXPECT_TRUE(db->open(error)) << error;
    return db;
}

int countOf(ResultsDatabase& db, const QString& table) {
    QSqlQuery query(db.connection());
    EXPECT_TRUE(query.exec("SELECT COUNT(*) FROM " + table) && query.next());
    return query.value(0).toInt();
}

bool execAll(ResultsDatabase& db, const std::vector<QString>& statements) {
    for (const QString& sql : statements)
        if (!QSqlQuery(db.connection()).exec(sql))
            return false;
    return true;
}

// Batches in a row against one database: what each says was new, and what the tables hold after.
TEST(BatchWrite, EachRunAndItsLoadsOnce) {
    const Databases databases;
    for (const Database& d : databases.list()) {
        SCOPED_TRACE(d.name);
        auto db = opened(d.target);
        struct Step {
            const char* what;
            std::vector<RunRow> rows;
            int added;
            int runsAfter;
            int loadsAfter;
        };
        std::vector<RunRow> twice = runsOf("a", 0, 3);
        twice.push_back(runOf("a1"));
        std::vector<RunRow> overlap = runsOf("b", 500, 700);
        for (const RunRow& row : runsOf("n", 0, 100))
            overlap.push_back(row);
        const std::vector<Step> steps = {
            {"a run given twice in one batch", twice, 3, 3, 6},
            {"more runs than one statement holds", runsOf("b", 0, 600), 600, 603, 1206},
            {"the same batch again", runsOf("b", 0, 600), 0, 603, 1206},
            {"half there already, half new", overlap, 200, 803, 1606},
            {"a run without loads", {runOf("c", 0)}, 1, 804, 1606},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            int added = -1;
            std::string error;
            std::vector<bool> fresh;
            ASSERT_TRUE(db->insertAll(step.rows, added, error, &fresh)) << error;
            EXPECT_EQ(added, step.added);
            ASSERT_EQ(fresh.size(), step.rows.size());
            EXPECT_EQ(int(std::count(fresh.begin(), fresh.end(), true)), step.added);
            EXPECT_EQ(countOf(*db, "zarvex_runs"), step.runsAfter);
            EXPECT_EQ(countOf(*db, "zarvex_loads"), step.loadsAfter);
        }
        std::string error;
        int added = 0;
        const auto listed = db->select({}, error);
        ASSERT_TRUE(listed) << error;
        const auto a1 =
            std::find_if(listed->begin(), listed->end(), [](const RunRow& r) { return r.runId == "a1"; });
        ASSERT_NE(a1, listed->end());
        ASSERT_EQ(a1->loads.size(), 2u);
        EXPECT_EQ(a1->loads[1].file, "/lines/fw1.bin");
        EXPECT_EQ(a1->loads[1].version, "2.06");
        EXPECT_EQ(a1->record, std::nullopt) << "the list leaves the record out";

        // Texts that an array literal or SQL would take apart come back as they went.
        RunRow odd = runOf("odd \"q\" {1,2}", 1);
        odd.error = R"(back\slash "quoted", {braced} NULL 'single')";
        odd.port = "NULL";
        odd.slot = "";
        odd.loads[0].file = R"(C:\fw\{a,b}.bin)";
        odd.durationS = 0.1 + 0.2;
        ASSERT_TRUE(db->insertAll({odd}, added, error)) << error;
        const auto all = db->select({}, error);
        ASSERT_TRUE(all) << error;
        const auto back =
            std::find_if(all->begin(), all->end(), [&](const RunRow& r) { return r.runId == odd.runId; });
        ASSERT_NE(back, all->end());
        EXPECT_EQ(back->error, odd.error);
        EXPECT_EQ(back->port, "NULL") << "the text NULL is no null";
        EXPECT_EQ(back->slot, "");
        EXPECT_EQ(back->durationS, odd.durationS);
        ASSERT_EQ(back->loads.size(), 1u);
        EXPECT_EQ(back->loads[0].file, odd.loads[0].file);
    }
}

// A refused run in a batch: the batch fails whole, each run is sent alone, and only the
// refused one is not taken; a batch the server takes whole counts what was there already.
TEST(BatchWrite, ARefusedRunFailsAlone) {
    const Databases databases;
    for (const Database& d : databases.list()) {
        SCOPED_TRACE(d.name);
        auto db = opened(d.target);
        ASSERT_TRUE(execAll(*db, d.refuseBad));
        Reconnects reconnects(kAwaitRestart);
        std::vector<RunRow> rows = runsOf("r", 0, 5);
        rows.insert(rows.begin() + 2, runOf("bad"));
        int added = 0;
        std::string error;
        ASSERT_TRUE(db->insertAll({runOf("r4")}, added, error)) << error;
        const std::vector<SentRun> outcomes = sendBatch(*db, rows, reconnects);
        const std::vector<RunFate> fates = {RunFate::Added, RunFate::Added, RunFate::NotTaken,
                                            RunFate::Added, RunFate::Added, RunFate::AlreadyThere};
        ASSERT_EQ(outcomes.size(), fates.size());
        for (std::size_t i = 0; i < fates.size(); ++i)
            EXPECT_EQ(outcomes[i].fate, fates[i]) << rows[i].runId;
        EXPECT_NE(outcomes[2].error.find("bad run"), std::string::npos) << outcomes[2].error;
        EXPECT_EQ(countOf(*db, "zarvex_runs"), 5);
        EXPECT_EQ(countOf(*db, "zarvex_loads"), 10);
    }
}

// The spool sends its runs in pages; the refused run stays kept, the others are forgotten,
// and once the server takes it a second push sends it and empties the spool.
TEST(BatchWrite, TheSpoolKeepsOnlyWhatTheServerRefused) {
    const Databases databases;
    for (const Database& d : databases.list()) {
        SCOPED_TRACE(d.name);
        QTemporaryDir dir;
        auto server = opened(d.target);
        ASSERT_TRUE(execAll(*server, d.refuseBad));
        RunSpool spool(dir.filePath("unsent.sqlite").toStdString());
        std::string error;
        std::vector<RunRow> kept = runsOf("s", 0, 1200); // three pages
        kept.insert(kept.begin() + 10, runOf("bad"));
        kept[10].startedAt = kept[10].endedAt = "2026-12-11T08:00:00.000Z"; // first of the spool
        ASSERT_TRUE(spool.keep(kept, server->target(), error)) << error;

        RunSpool::PushReport report;
        std::vector<std::string> sent;
        EXPECT_FALSE(spool.push(*server, report, error, &sent));
        EXPECT_NE(error.find("bad"), std::string::npos) << error;
        EXPECT_EQ(report.sent, 1200);
        EXPECT_EQ(report.already, 0);
        ASSERT_EQ(report.refused.size(), 1u);
        EXPECT_EQ(report.refused[0].runId, "bad");
        EXPECT_EQ(sent.size(), 1200u);
        EXPECT_TRUE(spool.holdsRunsFor(server->target()));
        EXPECT_EQ(countOf(*server, "zarvex_runs"), 1200);

        ASSERT_TRUE(
            execAll(*server, {"DROP TRIGGER refuse_bad" +
                              QString(std::string(d.name) == "postgresql" ? " ON zarvex_runs" : "")}));
        RunSpool::PushReport again;
        EXPECT_TRUE(spool.push(*server, again, error)) << error;
        EXPECT_EQ(again.sent, 1);
        EXPECT_TRUE(again.refused.empty());
        EXPECT_FALSE(spool.holdsRunsFor(server->target()));
        EXPECT_EQ(countOf(*server, "zarvex_runs"), 1201);
    }
}

} // namespace
