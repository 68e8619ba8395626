// The line's page at scale: 1,000,000 runs (put in with SQL) and 20 stations of 16 slots
// reporting live, in SQLite and in PostgreSQL. Every question of the page's API is asked 40
// times of the reader that zarvex serve answers with, on one thread as a worker of the
// server would; printed: p50 and p95 in ms and p95 against the goal of 100 ms, then the
// query plans, to show which index each question takes.
//
//   fleet_bench [--runs N] [--sqlite-only | --postgres-only]

#include "app/record/database_connection.h"
#include "app/record/results_database.h"
#include "app/serve/fleet_reader.h"
#include "bulk_fill.h"
#include "query_plan.h"
#include "station/pg_cluster.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace zarvex;

namespace {

// Each question's timings are sorted after 40 asks, so p50 is the 21st fastest (ms[20]) and p95
// the 38th (ms[37], since 40 × 0.95 − 1 = 37).
constexpr int kAsks = 40;
constexpr double kGoalMs = 100.0;
constexpr int kStations = 20;
constexpr int kSlots = 16;
// Run i starts i × 31.5 s before now, so 1,000,000 runs reach back 31.5 million seconds, about 365
// days.
constexpr double kSecondsApart = 31.5; // a million runs over a year

// Uses the already opened named connection without opening it again; on failure it prints the
// driver's error and the first 200 characters of the SQL.
bool exec(const QString& connection, const QString& sql) {
    QSqlQuery q(QSqlDatabase::database(connection, false));
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "fleet_bench: %s\n  %s\n", q.lastError().text().toUtf8().constData(),
                 sql.left(200).toUtf8().constData());
    return false;
}

// The runs: 20 stations, 16 slots, 1.1 runs a unit (a unit's runs follow each other, so that
// every day has units first seen on it), one in 17 failed with one of five
// error codes, two scripts and a bundle.
QString fillRuns(bool postgres, int runs) {
    // The same instant in both dialects, now minus i × 31.5 s, as UTC text with milliseconds and a
    // trailing Z; run 2, for example, starts 63 s before now.
    const QString time = postgres
                             ? QString("to_char((now() - i * interval '%1 seconds') AT TIME ZONE 'UTC',"
                                       " 'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")
                                   .arg(kSecondsApart)
                             : QString("strftime('%Y-%m-%dT%H:%M:%fZ', 'now', '-' || (i * %1) || ' seconds')")
                                   .arg(kSecondsApart);
    const QString text = postgres ? "CAST(%1 AS TEXT)" : "CAST(%1 AS TEXT)";
    const auto t = [&](const QString& e) { return text.arg(e); };
    // The row for i. The unit is (i × 10) / 11, so i = 0 and 1 both give SN-0 and i = 2 gives
    // SN-1: every 11 consecutive runs cover 10 units. Moduli are written %% and made single only
    // after all the args are substituted. Run 0 is failed with code-0 on /line/b.sld with bundle
    // rel-2.
    const QString select =
        QString("SELECT 'run-' || %1, 'station-' || %2, 'slot-' || %3, 'sim', %4, %4, 40.0,"
                " CASE WHEN i %% 3 = 0 THEN '/line/b.sld' ELSE '/line/a.sld' END,"
                " CASE WHEN i %% 3 = 0 THEN 'bbbb' ELSE 'aaaa' END,"
                " CASE WHEN i %% 17 = 0 THEN 'failed' ELSE 'ok' END, CASE WHEN i %% 17 = 0 THEN 1 ELSE 0 END,"
                " 'SN-' || %5, CASE WHEN i %% 5 = 0 THEN 'rel-2' ELSE NULL END,"
                " CASE WHEN i %% 17 = 0 THEN 'code-' || %6 ELSE NULL END")
            .arg(t("i"), t("i % 20"), t("i % 16"), time, t("(i * 10) / 11"), t("i % 5"))
            .replace("%%", "%");
    const QString columns = "run_id, station, slot, port, started_at, ended_at, duration_s, script_path,"
                            " script_sha256, result, exit_code, unit_id, bundle_label, error_code";
    // generate_series(0, runs − 1) yields exactly `runs` rows, so the whole fill is one statement
    // for bulkInsertRuns.
    if (postgres)
        return QString("INSERT INTO zarvex_runs (%1) %2 FROM generate_series(0, %3) AS g(i)")
            .arg(columns, select)
            .arg(runs - 1);
    // SQLite has no generate_series here; the recursive CTE counts i from 0 while i < runs − 1,
    // giving i = 0 … runs − 1.
    return QString("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1)"
                   " INSERT INTO zarvex_runs (%2) %3 FROM n")
        .arg(runs - 1)
        .arg(columns, select);
}

// The inner block keeps only whether ResultsDatabase could open; that object is gone before the
// named "fill" connection is opened and written through.
bool fill(const ResultsTarget& target, int runs) {
    std::string error;
    {
        ResultsDatabase db(target);
        if (!db.open(error)) {
            std::fprintf(stderr, "fleet_bench: %s\n", error.c_str());
            return false;
        }
    }
    if (!openConnection(target, "fill", error))
        return false;
    const bool postgres = target.isPostgres();
    // The first runs: kept by the triggers (SQLite) or filled after the runs (PostgreSQL).
    bool ok = bench::bulkInsertRuns(QSqlDatabase::database("fill", false),
                                    [&] { return exec("fill", fillRuns(postgres, runs)); });
    // 20 station rows, each with 16 slot rows at positions 0 to 15, all in the 'loading' phase, so
    // the stations question has 320 live slots to join.
    for (int s = 0; ok && s < kStations; ++s) {
        ok = exec("fill",
                  QString("INSERT INTO zarvex_stations (station, host, pid, started_at, script_path,"
                          " heartbeat_s, ok, failed) VALUES ('station-%1', 'host', 1, '2026-01-01', 'a', %2,"
                          " 100, 3)")
                      .arg(s)
                      .arg(databaseEpochSeconds(postgres)));
        for (int slot = 0; ok && slot < kSlots; ++slot)
            ok =
                exec("fill", QString("INSERT INTO zarvex_station_slots (station, host, pid, started_at, slot,"
                                     " position, phase, unit_id, progress) VALUES ('station-%1', 'host', 1,"
                                     " '2026-01-01', 'slot-%2', %2, 'loading', 'SN-1', 0.5)")
                                 .arg(s)
                                 .arg(slot));
    }
    // As autovacuum leaves a table after a million inserts.
    ok = ok && exec("fill", postgres ? "VACUUM ANALYZE" : "ANALYZE");
    // Dropped before the readers open their own connections.
    closeConnection("fill");
    return ok;
}

// The label printed in the table, and the call that puts one question to the reader.
struct Question {
    const char* name;
    std::function<Answer(const FleetReader&)> ask;
};

std::vector<Question> questions() {
    // Turns a RunsQuery, copied into the closure, into a question; an empty one asks for the
    // default first page.
    const auto runs = [](RunsQuery q) { return [q](const FleetReader& r) { return r.runs(q); }; };
    RunsQuery byStation;
    byStation.station = "station-7";
    RunsQuery byUnit;
    byUnit.unit = "SN-4711";
    RunsQuery failed;
    failed.errorCode = "code-3";
    RunsQuery deep;
    // Asks for a page after a cursor rather than the first page, so the newest rows at the top of
    // the index do not answer it.
    deep.after = RunsCursor{"2026-06-01T00:00:00.000Z", "run-"};
    RunsQuery bigPage;
    bigPage.limit = 500;
    std::string error;
    // Parsed once here and captured by value in the lambdas below, so asking a question does not
    // parse again.
    const YieldQuery day = *readYieldQuery({{"by", "day"}}, error);
    const YieldQuery station = *readYieldQuery({{"by", "station"}}, error);
    const YieldQuery script = *readYieldQuery({{"by", "script"}}, error);
    return {
        {"/api/stations", [](const FleetReader& r) { return r.stations(); }},
        {"/api/runs", runs({})},
        {"/api/runs?limit=500", runs(bigPage)},
        {"/api/runs?station=", runs(byStation)},
        {"/api/runs?unit=", runs(byUnit)},
        {"/api/runs?error_code=", runs(failed)},
        {"/api/runs?cursor= (deep)", runs(deep)},
        {"/api/runs/ID", [](const FleetReader& r) { return r.record("run-123456"); }},
        {"/api/units/ID", [](const FleetReader& r) { return r.unit("SN-4711"); }},
        {"/api/yield?by=day", [day](const FleetReader& r) { return r.yield(day); }},
        {"/api/yield?by=station", [station](const FleetReader& r) { return r.yield(station); }},
        {"/api/yield?by=script", [script](const FleetReader& r) { return r.yield(script); }},
        {"/api/failures (30 days)",
         [day](const FleetReader& r) { return r.failures(day.since, std::nullopt); }},
        {"/metrics (units by station)", [](const FleetReader& r) { return r.unitTotals(); }},
    };
}

// Every question runs 40 times in a row on one reader with no warm-up, so a first, slower ask
// counts among the 40.
void measure(const char* kind, const ResultsTarget& target) {
    FleetReader reader(target, std::chrono::milliseconds(30000));
    double load[1] = {0};
    ::getloadavg(load, 1); // wall times on a shared machine are read against its load
    std::printf("\n%s (load average %.1f)\n%-30s %9s %9s %12s\n", kind, load[0], "question", "p50 ms",
                "p95 ms", "p95 / goal");
    for (const Question& q : questions()) {
        std::vector<double> ms;
        bool failed = false;
        for (int i = 0; i < kAsks && !failed; ++i) {
            QElapsedTimer timer;
            timer.start();
            const Answer a = q.ask(reader);
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
            // NotFound counts as an answer: with a small --runs, run-123456 exists only if there
            // are at least 123,457 runs. Any other status ends this question's asks and prints no
            // percentiles for it.
            if (a.status != AnswerStatus::Ok && a.status != AnswerStatus::NotFound) {
                std::printf("%-30s failed: %s\n", q.name, a.message.c_str());
                failed = true;
            }
        }
        if (failed)
            continue;
        std::sort(ms.begin(), ms.end());
        const double p50 = ms[ms.size() / 2];
        const double p95 = ms[std::size_t(double(ms.size()) * 0.95) - 1];
        std::printf("%-30s %9.1f %9.1f %12.2f\n", q.name, p50, p95, p95 / kGoalMs);
    }
}

// Prints each statement's plan through its own "plans" connection, separate from the reader's.
void plans(const ResultsTarget& target) {
    std::string error;
    if (!openConnection(target, "plans", error))
        return;
    const bool postgres = target.isPostgres();
    const char* const kQuestions[] = {
        "SELECT run_id FROM zarvex_runs ORDER BY started_at DESC, run_id DESC LIMIT 101",
        "SELECT run_id FROM zarvex_runs WHERE station = 'station-7' ORDER BY started_at DESC, run_id DESC "
        "LIMIT 101",
        "SELECT run_id FROM zarvex_runs WHERE unit_id = 'SN-4711' ORDER BY started_at DESC, run_id DESC "
        "LIMIT 1000",
        "SELECT run_id FROM zarvex_runs WHERE error_code = 'code-3' ORDER BY started_at DESC, run_id DESC "
        "LIMIT 101",
        "SELECT run_id FROM zarvex_runs WHERE run_id = 'run-123456'",
        "SELECT COUNT(*) FROM zarvex_runs WHERE started_at >= '2026-11-15' AND result <> 'ok'",
    };
    std::printf("\nquery plans (%s)\n", postgres ? "PostgreSQL" : "SQLite");
    for (const char* sql : kQuestions) {
        QSqlQuery q(QSqlDatabase::database("plans", false));
        // PostgreSQL's EXPLAIN returns one text column per plan line. SQLite's EXPLAIN QUERY PLAN
        // returns id, parent, notused and detail, hence column 3. A statement that fails to
        // explain is skipped without a message.
        if (!q.exec(QString(postgres ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + sql))
            continue;
        std::printf("%s\n", sql);
        while (q.next())
            std::printf("    %s\n", q.value(postgres ? 0 : 3).toString().toUtf8().constData());
    }
    // The yields and the units of /metrics, as the reader asks them.
    RunFilter month;
    // The same window the yield questions use: kYieldDays back from now, in the ISO text format
    // started_at is stored in.
    month.since =
        QDateTime::currentDateTimeUtc().addDays(-kYieldDays).toString(Qt::ISODateWithMs).toStdString();
    const std::pair<const char*, Statement> kStatements[] = {
        {"yield by day, 30 days", summaryStatement(month, SummaryBy::Day)},
        {"yield by station, 30 days", summaryStatement(month, SummaryBy::Station)},
        {"yield by script, 30 days", summaryStatement(month, SummaryBy::Script)},
        {"units by station and outcome", unitTotalsStatement(SummarySource::FirstRuns)},
    };
    // These come from the reader's own statement builders, so their plans are those of the
    // questions measured above.
    for (const auto& [name, statement] : kStatements) {
        std::printf("%s\n", name);
        bench::printPlan(QSqlDatabase::database("plans", false), statement);
    }
    closeConnection("plans");
}

} // namespace

// Unknown arguments are ignored. Passing both --sqlite-only and --postgres-only measures nothing.
// A --runs value that is not a number makes std::stoi throw.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 1000000;
    bool sqlite = true;
    bool postgres = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc)
            runs = std::stoi(argv[++i]);
        else if (arg == "--sqlite-only")
            postgres = false;
        else if (arg == "--postgres-only")
            sqlite = false;
    }
    std::printf("fleet_bench: %d runs, %d stations of %d slots reporting live; %d asks a question\n", runs,
                kStations, kSlots, kAsks);
    if (sqlite) {
        QTemporaryDir dir;
        std::string error;
        // A fresh database file per run; the temporary folder and the file go when this block
        // ends.
        const ResultsTarget target = *readResultsTarget(dir.filePath("line.sqlite").toStdString(), error);
        QElapsedTimer filling;
        filling.start();
        if (fill(target, runs)) {
            std::printf("SQLite filled in %.1f s\n", double(filling.elapsed()) / 1000.0);
            measure("SQLite", target);
            plans(target);
        }
    }
    // Without a local PostgreSQL server, this half is skipped with no message. Otherwise a
    // throwaway cluster is made for the run.
    if (postgres && !zarvex::test::PgCluster::binFolder().isEmpty()) {
        zarvex::test::PgCluster cluster;
        if (!cluster.create()) {
            std::fprintf(stderr, "fleet_bench: %s\n", cluster.error().toUtf8().constData());
            return 1;
        }
        std::string error;
        const ResultsTarget target = *readResultsTarget(cluster.url("zarvex").toStdString(), error);
        QElapsedTimer filling;
        filling.start();
        if (fill(target, runs)) {
            std::printf("PostgreSQL filled in %.1f s\n", double(filling.elapsed()) / 1000.0);
            measure("PostgreSQL", target);
            plans(target);
        }
    }
    // Only a failed cluster creation gives a nonzero exit; a failed fill just leaves that
    // database's figures out.
    return 0;
}
