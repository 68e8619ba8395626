// The station's writer against a real PostgreSQL server that hangs (every process of the
// test's own cluster stopped with SIGSTOP) and then one that is shut down: the runs that
// come meanwhile go to the spool without waiting for the server, the writer sends them once
// the server answers again, and in the end the database holds every run exactly once and
// the spool none. The limits are small so that the test is short; every wait is bounded.
// The server is thawed only once the runs of the freeze are said to be kept: a writer that
// hung until then would fail the test, not pass it late.

#include "pg_cluster.h"

#include "app/record/results_database.h"
#include "app/record/results_writer.h"
#include "app/record/run_spool.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>

using namespace zarvex;
using zarvex::test::PgCluster;

namespace {

constexpr int kPatienceMs = 60000; // a bound against hangs, never a measurement

RunRow runNumbered(int n) {
    RunRow row;
    row.runId = "run-" + std::to_string(n);
    row.station = "line-1";
    row.slot = "a";
    row.port = "sim";
    row.startedAt = row.endedAt = "2026-12-12T08:00:00.000Z";
    row.scriptPath = "/lines/load.sld";
    row.result = "ok";
    row.record = "{}";
    row.loads = {{"/lines/fw.bin", "ab", 10, "1f", 10, "ok", "1.0"}};
    return row;
}

constexpr ResultsWriter::Limits kQuick{std::chrono::milliseconds(500), std::chrono::milliseconds(300), 50};

class WriterRig {
public:
    WriterRig(const ResultsTarget& target, const std::string& spool, ResultsWriter::Limits limits = kQuick)
        : writer_(target, spool, limits) {}

    void add(int from, int to) {
        for (int n = from; n < to; ++n)
            writer_.add(runNumbered(n));
    }

    // Turns the watchdog until each run from..to-1 was last said to be `recorded`.
    bool waitFor(int from, int to, Recorded recorded) {
        for (int waited = 0; waited < kPatienceMs; waited += 20) {
            writer_.check();
            for (const ResultsWriter::Outcome& o : writer_.takeOutcomes())
                last_[o.runId] = o.recorded;
            bool all = true;
            for (int n = from; n < to && all; ++n) {
                const auto at = last_.find("run-" + std::to_string(n));
                all = at != last_.end() && at->second == recorded;
            }
            if (all)
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // The writer's end, and the last word on each run.
    void finish(std::chrono::milliseconds limit) {
        writer_.finish(limit);
        for (const ResultsWriter::Outcome& o : writer_.takeOutcomes())
            last_[o.runId] = o.recorded;
    }
    Recorded lastSaid(int n) const {
        const auto at = last_.find("run-" + std::to_string(n));
        return at == last_.end() ? Recorded::Lost : at->second;
    }

private:
    ResultsWriter writer_;
    std::map<std::string, Recorded> last_;
};

std::multiset<std::string> idsIn(const ResultsTarget& target) {
    ResultsDatabase db(target);
    std::string error;
    std::multiset<std::string> ids;
    EXPECT_TRUE(db.open(error)) << error;
    for (const RunRow& row : db.select({}, error).value_or(std::vector<RunRow>()))
        ids.insert(row.runId);
    return ids;
}

TEST(ResultsWriter, AHungAndAStoppedServerCostNothingAndLoseNothing) {
    if (PgCluster::binFolder().isEmpty())
        GTEST_SKIP()
            << "the PostgreSQL server (initdb, pg_ctl in /usr/lib/postgresql/*/bin) is not installed";
    PgCluster cluster;
    ASSERT_TRUE(cluster.create()) << cluster.error().toStdString();
    std::string error;
    const ResultsTarget target = *readResultsTarget(cluster.url("zarvex").toStdString(), error);
    QTemporaryDir dir;
    const std::string spool = dir.filePath("unsent.sqlite").toStdString();
    {
        WriterRig rig(target, spool);
        rig.add(0, 5);
        ASSERT_TRUE(rig.waitFor(0, 5, Recorded::Written));

        ASSERT_TRUE(cluster.freeze()) << cluster.error().toStdString();
        rig.add(5, 6);
        QThread::msleep(100); // the writer is in the hung server's call with run 5; the rest queue behind it
        rig.add(6, 10);
        const bool kept = rig.waitFor(5, 10, Recorded::Kept);
        QThread::msleep(1500); // the writer asks the hung server again meanwhile
        rig.add(10, 12);
        const bool keptWhileStuck = rig.waitFor(10, 12, Recorded::Kept);
        ASSERT_TRUE(cluster.thaw());
        ASSERT_TRUE(kept) << "runs that came while the server hung are in the spool";
        ASSERT_TRUE(keptWhileStuck);
        ASSERT_TRUE(rig.waitFor(5, 12, Recorded::Written)) << "the spool is sent once the server answers";

        ASSERT_TRUE(cluster.stop()) << cluster.error().toStdString();
        rig.add(12, 15);
        ASSERT_TRUE(rig.waitFor(12, 15, Recorded::Kept));
        ASSERT_TRUE(cluster.start()) << cluster.error().toStdString();
        ASSERT_TRUE(rig.waitFor(12, 15, Recorded::Written));
    }
    {
        // The station's end tries the spool once more, without waiting for the next retry.
        WriterRig rig(target, spool, {std::chrono::milliseconds(500), std::chrono::minutes(10), 50});
        ASSERT_TRUE(cluster.stop()) << cluster.error().toStdString();
        rig.add(15, 18);
        ASSERT_TRUE(rig.waitFor(15, 18, Recorded::Kept));
        ASSERT_TRUE(cluster.start()) << cluster.error().toStdString();
        rig.finish(std::chrono::seconds(20));
        for (int n = 15; n < 18; ++n)
            EXPECT_EQ(rig.lastSaid(n), Recorded::Written) << "run " << n;
    }
    const std::multiset<std::string> ids = idsIn(target);
    EXPECT_EQ(ids.size(), 18u);
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 18u) << "each run once";
    RunSpool left(spool);
    EXPECT_FALSE(left.holdsRunsFor(target)) << "the spool forgets what the database has";
}

// The watchdog shuts the socket under a PostgreSQL connection; any other has none.
TEST(ResultsWriter, FindsTheSocketOfAPostgresConnectionOnly) {
    QTemporaryDir dir;
    std::string error;
    ResultsDatabase sqlite(*readResultsTarget(dir.filePath("results.sqlite").toStdString(), error));
    ASSERT_TRUE(sqlite.open(error)) << error;
    EXPECT_EQ(postgresSocket(sqlite.connection()), -1);
    if (PgCluster::binFolder().isEmpty())
        GTEST_SKIP() << "the PostgreSQL server is not installed";
    PgCluster cluster;
    ASSERT_TRUE(cluster.create()) << cluster.error().toStdString();
    ResultsDatabase postgres(*readResultsTarget(cluster.url("zarvex").toStdString(), error));
    ASSERT_TRUE(postgres.open(error)) << error;
    EXPECT_GE(postgresSocket(postgres.connection()), 0);
    postgres.close();
    EXPECT_EQ(postgresSocket(postgres.connection()), -1) << "a closed connection has none";
}

} // namespace
