// The results database at a line's scale, in SQLite and in PostgreSQL (a throwaway cluster
// on a Unix socket, as the tests make it):
// - 1,000,000 runs filled with SQL; then `zarvex results` asked the line's questions (the
//   last 50 runs, one unit's history, one station's runs since a time, the yield per day
//   over 30 days, the failures per error code over 7 days): the median of 3 wall times and
//   the process's peak memory each, against the goals (200 ms, 60 MB), and each query
//   plan's index use.
// - `zarvex results import` of 10,000 records: records per second (goal 2,000 or more), and
//   the same import again, which adds nothing.
//
// `--runs N` fills N runs instead of 1,000,000; `--import-only` measures the import alone, into
// a new database; `--sqlite-only` leaves PostgreSQL out.

#include "bulk_fill.h"
#include "pg_cluster.h"
#include "query_plan.h"

#include "app/record/results_database.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

using namespace zarvex;
using zarvex::test::PgCluster;

namespace {

constexpr int kImports = 10000;
constexpr double kGoalImportsPerS = 2000;
constexpr double kGoalMs = 200;
constexpr double kGoalMb = 60;
constexpr int kStations = 20;
constexpr int kSecondsApart = 30; // between two runs: a million runs span about 347 days

struct Child {
    int status = -1;
    double wallMs = 0;
    double cpuMs = 0; // user and system time: what the wall time is on an idle machine, at most
    double peakMb = 0;
};

double msOf(const timeval& t) {
    return double(t.tv_sec) * 1000.0 + double(t.tv_usec) / 1000.0;
}

// The machine's load over the last minute: wall times on a shared machine are read against it.
double loadAverage() {
    double load[1] = {0};
    return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

// `zarvex ARGS` with stdout to /dev/null: its wall time and peak memory (wait4's maxrss).
Child runZarvex(const std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(ZARVEX_PATH)};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    Child child;
    if (posix_spawn(&pid, ZARVEX_PATH, &actions, nullptr, argv.data(), environ) != 0)
        return child;
    rusage usage{};
    int status = 0;
    ::wait4(pid, &status, 0, &usage);
    child.wallMs = double(wall.nsecsElapsed()) / 1e6;
    child.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    child.peakMb = double(usage.ru_maxrss) / 1024.0;
    child.cpuMs = msOf(usage.ru_utime) + msOf(usage.ru_stime);
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

bool exec(QSqlDatabase db, const QString& sql) {
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    std::fprintf(stderr, "  SQL failed: %s\n", qPrintable(query.lastError().text()));
    return false;
}

// The runs 0..n-1: station, slot, unit (about 1.4 runs a unit), script, result and error code
// from the run's number; one load each. The first runs are kept by the database's triggers
// (SQLite) or filled after the runs (PostgreSQL, see bulk_fill.h).
bool fill(ResultsDatabase& db, int n) {
    QSqlDatabase c = db.connection();
    const bool pg = db.target().isPostgres();
    const QString series =
        pg ? QString("SELECT i FROM generate_series(0, %1) AS i").arg(n - 1)
           : QString("WITH RECURSIVE s(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM s WHERE i < %1)"
                     " SELECT i FROM s")
                 .arg(n - 1);
    const QString time =
        pg ? QString("to_char(TIMESTAMP '2026-01-01' + i * INTERVAL '%1 seconds', "
                     "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"')")
                 .arg(kSecondsApart)
           : QString("strftime('%Y-%m-%dT%H:%M:%fZ', '2026-01-01', '+' || (i * %1) || ' seconds')")
                 .arg(kSecondsApart);
    const QString text = pg ? "CAST(%1 AS TEXT)" : "(%1)";
    const auto t = [&](const QString& e) { return QString(text).arg(e); };
    const QString sql =
        QString("INSERT INTO zarvex_runs (run_id, station, slot, port, started_at, ended_at, duration_s,"
                " script_path, script_sha256, result, exit_code, error, unit_id, error_code, waits)"
                " SELECT 'run-' || %1, 'st-' || %2, 's' || %3, 'sim', %4, %4, 12.5, '/lines/load.sld',"
                " CASE WHEN i % 3 = 0 THEN 'aa11' ELSE 'bb22' END,"
                " CASE WHEN i % 10 = 0 THEN 'failed' ELSE 'ok' END, CASE WHEN i % 10 = 0 THEN 1 ELSE 0 END,"
                " NULL, 'U' || %5,"
                " CASE WHEN i % 10 = 0 THEN (CASE WHEN i % 40 = 0 THEN 'no-unit' WHEN i % 40 = 10 THEN"
                " 'command-timeout' ELSE 'no-prompt-after-upload' END) END, 'prompt' FROM (%6) g")
            .arg(t("i"), t(QString("i % %1").arg(kStations)), t("i % 6"), time, t("i * 7 / 10"), series);
    QElapsedTimer took;
    took.start();
    if (!bench::bulkInsertRuns(c, [&] { return exec(c, sql); }))
        return false;
    if (!exec(c, "INSERT INTO zarvex_loads (run_id, seq, file, size, bytes_sent, result, version)"
                 " SELECT run_id, 1, '/lines/fw.bin', 1048576, 1048576, result, '2.06' FROM zarvex_runs"))
        return false;
    exec(c, pg ? "VACUUM ANALYZE" : "ANALYZE"); // as autovacuum leaves a table after a million inserts
    std::printf("  filled %d runs with SQL in %.1f s\n", n, double(took.elapsed()) / 1000.0);
    return true;
}

struct Question {
    const char* what;
    std::vector<std::string> args;
    Statement plan;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

bool askQuestions(ResultsDatabase& db, int n) {
    const std::string target = db.target().text;
    const QString lastDay = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)
                                .addSecs(qint64(n - 1) * kSecondsApart - 24 * 3600)
                                .toString("yyyy-MM-ddTHH:mm:ss.zzzZ");
    const QString monthAgo = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)
                                 .addSecs(qint64(n - 1) * kSecondsApart - 30 * 24 * 3600)
                                 .toString("yyyy-MM-ddTHH:mm:ss.zzzZ");
    const QString weekAgo = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC)
                                .addSecs(qint64(n - 1) * kSecondsApart - 7 * 24 * 3600)
                                .toString("yyyy-MM-ddTHH:mm:ss.zzzZ");
    const std::string unit = "U" + std::to_string((n / 2) * 7 / 10);
    QStringList runColumns;
    for (const auto& column : listedRunColumns({}))
        runColumns << column.first;
    const QStringList loadColumns{"seq", "file", "sha256", "size", "checksum", "bytes_sent", "result"};
    RunFilter byUnit;
    byUnit.unitId = unit;
    RunFilter byStation;
    byStation.station = "st-3";
    byStation.since = lastDay.toStdString();
    RunFilter month;
    month.since = monthAgo.toStdString();
    RunFilter week;
    week.since = weekAgo.toStdString();
    const std::vector<Question> questions = {
        {"the last 50 runs",
         {"results", "--results", target, "--newest", "--limit", "50", "--format", "csv"},
         runsStatement({}, {true, 50}, runColumns, loadColumns)},
        {"one unit's history",
         {"results", "--results", target, "--unit", unit, "--format", "csv"},
         runsStatement(byUnit, {}, runColumns, loadColumns)},
        {"one station since a day ago",
         {"results", "--results", target, "--station", "st-3", "--since", lastDay.toStdString(), "--format",
          "csv"},
         runsStatement(byStation, {}, runColumns, loadColumns)},
        {"yield per day, 30 days",
         {"results", "summary", "--results", target, "--by", "day", "--since", monthAgo.toStdString()},
         summaryStatement(month, SummaryBy::Day)},
        {"failures per code, 7 days",
         {"results", "failures", "--results", target, "--since", weekAgo.toStdString()},
         failuresStatement(week)},
    };
    bool allMet = true;
    for (const Question& q : questions) {
        std::vector<double> times;
        std::vector<double> cpu;
        double peak = 0;
        int status = 0;
        for (int i = 0; i < 3; ++i) {
            const Child child = runZarvex(q.args);
            times.push_back(child.wallMs);
            cpu.push_back(child.cpuMs);
            peak = std::max(peak, child.peakMb);
            status = std::max(status, child.status);
        }
        const double ms = median(times);
        const bool met = status == 0 && ms <= kGoalMs && peak <= kGoalMb;
        allMet = allMet && met;
        std::printf("  %-30s exit %d, median %.0f ms (%.2f of the goal; CPU %.0f ms, load %.1f), peak %.1f MB"
                    " (%.2f of the goal)%s\n",
                    q.what, status, ms, ms / kGoalMs, median(cpu), loadAverage(), peak, peak / kGoalMb,
                    met ? "" : "  MISSED");
        bench::printPlan(db.connection(), q.plan);
    }
    return allMet;
}

// 10,000 records as `zarvex run --json` writes them, in one folder. Their device is one that
// exists, as on the station that ran them, so that the import looks up its USB serial number.
void writeRecords(const QString& folder, const std::string& tag) {
    QDir().mkpath(folder);
    for (int i = 0; i < kImports; ++i) {
        QFile file(QString("%1/r%2.json").arg(folder).arg(i));
        file.open(QIODevice::WriteOnly);
        const QString id = QString("import-%1-%2").arg(QString::fromStdString(tag)).arg(i);
        file.write(
            QString(
                "{\"schema\":\"zarvex.result/1\",\"run_id\":\"%1\",\"result\":\"ok\",\"exit_code\":0,"
                "\"error_code\":null,\"started_at\":\"2026-12-12T08:00:%2.000Z\",\"ended_at\":"
                "\"2026-12-12T08:00:59.000Z\",\"duration_s\":1.5,\"waits\":\"prompt\",\"link\":{\"kind\":"
                "\"serial\",\"port\":\"/dev/null\",\"device\":\"/dev/null\"},\"script\":{\"path\":"
                "\"/lines/load.sld\",\"sha256\":\"aa11\"},\"unit\":{\"id\":\"U%3\"},\"loads\":[{\"file\":"
                "\"/lines/fw.bin\",\"size\":10,\"bytes_sent\":10,\"result\":\"ok\",\"version\":\"2.06\"}],"
                "\"messages\":[]}")
                .arg(id)
                .arg(i % 60, 2, 10, QChar('0'))
                .arg(i)
                .toUtf8());
    }
}

bool benchImport(const std::string& target, const QString& folder, const std::string& tag) {
    writeRecords(folder, tag);
    bool met = true;
    for (const char* pass : {"import", "again"}) {
        const Child child = runZarvex({"results", "import", folder.toStdString(), "--results", target});
        const double perS = double(kImports) / (child.wallMs / 1000.0);
        const bool passMet = child.status == 0 && perS >= kGoalImportsPerS;
        met = met && passMet;
        std::printf("  %-6s %d records: exit %d, %.0f records/s (%.2f of the goal, %.0f)%s\n", pass, kImports,
                    child.status, perS, perS / kGoalImportsPerS, kGoalImportsPerS, passMet ? "" : "  MISSED");
    }
    return met;
}

bool benchTarget(const char* name, const std::string& text, int n, bool importOnly,
                 const QTemporaryDir& dir) {
    std::printf("== %s\n", name);
    std::string error;
    ResultsDatabase db(*readResultsTarget(text, error));
    if (!db.open(error)) {
        std::printf("  cannot open: %s\n", error.c_str());
        return false;
    }
    bool met = true;
    if (!importOnly) {
        if (!fill(db, n))
            return false;
        met = askQuestions(db, n);
    }
    return benchImport(text, dir.filePath(QString("records-%1").arg(name)), name) && met;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf("--runs");
    const int n = at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : 1000000;
    const bool importOnly = args.contains("--import-only");
    QTemporaryDir dir;
    bool met = benchTarget("sqlite", dir.filePath("results.sqlite").toStdString(), n, importOnly, dir);
    if (!args.contains("--sqlite-only") && !PgCluster::binFolder().isEmpty()) {
        PgCluster cluster;
        if (cluster.create())
            met = benchTarget("postgresql", cluster.url("zarvex").toStdString(), n, importOnly, dir) && met;
        else
            std::printf("== postgresql: %s\n", qPrintable(cluster.error()));
    }
    return met ? 0 : 1;
}
