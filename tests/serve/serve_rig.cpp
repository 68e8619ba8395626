/*
 * Tests use these helpers to run `zarvex serve` as a child process, query it over HTTP and seed a
 * results database. ServeProcess::start launches the executable with "serve" and the caller's
 * arguments, then reads stderr until the ready line names the real port. port() therefore holds a
 * usable value only after start() returned true. httpGet sends one GET to that port and copies the
 * status, body and three headers into an HttpAnswer. fillFixture first inserts fixtureRuns()
 * through ResultsDatabase, then uses a separate named SQL connection to add error codes, JSON
 * records and a live station with two slots. dayBefore keeps every run date relative to the
 * current day.
 */
#include "serve/serve_rig.h"

#include "app/record/database_connection.h"
#include "app/record/results_database.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <httplib.h>

#include <csignal>

namespace zarvex::test {

namespace {

// Bound, in milliseconds, on how long start() waits for the ready line before it returns false.
constexpr int kStartPatienceMs = 20000;
// Bound, in milliseconds, on waiting for the child to exit; both stop() and the destructor use it.
constexpr int kStopPatienceMs = 10000;

} // namespace

QJsonObject HttpAnswer::json() const {
    // A body that is not a JSON object yields an empty object, so tests on non-JSON answers see no
    // keys rather than an error.
    return QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
}

HttpAnswer httpGet(int port, const std::string& path, const std::vector<std::string>& headers) {
    httplib::Client client("127.0.0.1", port);
    // Redirects are returned as they are, so a test can check the redirect's own status and
    // Location header.
    client.set_follow_location(false);
    client.set_read_timeout(20, 0);
    httplib::Headers sent;
    for (const std::string& header : headers) {
        // Each header is split at its first ": ", with the name before it and the value after
        // those two characters; "Cookie: a=b" becomes "Cookie" and "a=b".
        const std::size_t colon = header.find(": ");
        sent.emplace(header.substr(0, colon), header.substr(colon + 2));
    }
    const auto result = client.Get(path, sent);
    HttpAnswer answer;
    // When no response arrives (refused connection, read timeout), status stays 0 and every string
    // stays empty.
    if (!result)
        return answer;
    answer.status = result->status;
    answer.body = result->body;
    // httplib gives an empty string for a header the response lacks, so an absent Location or
    // Set-Cookie reads as "".
    answer.contentType = result->get_header_value("Content-Type");
    answer.location = result->get_header_value("Location");
    answer.setCookie = result->get_header_value("Set-Cookie");
    return answer;
}

// Kills a server that is still running so a failed test does not leave it listening, then waits up
// to kStopPatienceMs for it to go.
ServeProcess::~ServeProcess() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(kStopPatienceMs);
    }
}

bool ServeProcess::start(const QStringList& args) {
    QStringList all = {"serve"};
    all << args;
    // Port 0 lets the system pick a free port; the port actually bound is read back from the ready
    // line. Only an argument exactly equal to "--listen" counts as the caller's own.
    if (!args.contains("--listen"))
        all << "--listen"
            << "127.0.0.1:0";
    process_.start(ZARVEX_PATH, all);
    const QRegularExpression ready(R"(zarvex serve: http://(.*):(\d+)/)");
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kStartPatienceMs) {
        // Polls in 200 ms slices, so the deadline and the exit check run regularly even while the
        // child prints nothing.
        process_.waitForReadyRead(200);
        // Output accumulates in said_, so a ready line split across two reads still matches and
        // said() shows everything printed so far.
        said_ += QString::fromUtf8(process_.readAllStandardError());
        const auto match = ready.match(said_);
        if (match.hasMatch()) {
            port_ = match.captured(2).toInt();
            return true;
        }
        if (process_.state() == QProcess::NotRunning) {
            // The child ended before the ready line: one last read collects what it printed at
            // exit, for said(), and status() then holds its exit code.
            said_ += QString::fromUtf8(process_.readAllStandardError());
            return false;
        }
    }
    // Timed out with the child possibly still running; the destructor kills it.
    return false;
}

int ServeProcess::stop() {
    ::kill(pid_t(process_.processId()), SIGTERM);
    // Returns -1 when the child has not exited within kStopPatienceMs or did not exit normally
    // (killed by a signal); otherwise it returns the server's own exit code.
    if (!process_.waitForFinished(kStopPatienceMs) || process_.exitStatus() != QProcess::NormalExit)
        return -1;
    return process_.exitCode();
}

std::string dayBefore(int back) {
    // The current UTC date minus `back` days in yyyy-MM-dd form: 0 is today, 2 is the day before
    // yesterday.
    return QDateTime::currentDateTimeUtc().date().addDays(-back).toString(Qt::ISODate).toStdString();
}

const std::vector<FixtureRun>& fixtureRuns() {
    // A function-local static, built on the first call; every later call returns the same vector,
    // so fillFixture and the tests see identical runs.
    static const std::vector<FixtureRun> kRuns = {
        {"r1", "A", "s1", "U1", "failed", "checksum-mismatch", 2, "08:00:00.000Z"},
        {"r2", "A", "s1", "U1", "ok", nullptr, 2, "09:00:00.000Z"},
        {"r3", "B", "s2", "U2", "ok", nullptr, 1, "10:00:00.000Z"},
        {"r4", "B", "s1", kHostileUnit, "failed", "timeout", 1, "11:00:00.000Z"},
        {"r5", "A", "s2", kFormulaUnit, "ok", nullptr, 0, "00:00:01.000Z"},
    };
    return kRuns;
}

namespace {

// On failure the error holds the SQL text followed by the driver's message, which identifies the
// step that broke.
bool exec(QSqlQuery& query, const QString& sql, std::string& error) {
    if (query.exec(sql))
        return true;
    error = sql.toStdString() + ": " + query.lastError().text().toStdString();
    return false;
}

// Turns a fixture entry into a full RunRow with fixed port, duration and load. r1 (daysBack 2,
// "08:00:00.000Z") starts and ends at the day before yesterday at "T08:00:00.000Z".
RunRow rowOf(const FixtureRun& f) {
    RunRow row;
    row.runId = f.runId;
    row.station = f.station;
    row.slot = f.slot;
    row.port = "sim";
    row.startedAt = dayBefore(f.daysBack) + "T" + f.time;
    row.endedAt = row.startedAt;
    row.durationS = 12.5;
    // Station A runs get kScriptA and a hash of 64 'a'. Runs at any other station get
    // "/line/b.zvb", kShaB and the bundle label "rel-1".
    const bool a = std::string(f.station) == "A";
    row.scriptPath = a ? kScriptA : "/line/b.zvb";
    row.scriptSha256 = a ? std::string(64, 'a') : std::string(kShaB);
    if (!a)
        row.bundleLabel = "rel-1";
    row.unitId = f.unit;
    row.result = f.result;
    // Exit code 0 only for result "ok"; "failed" runs get 1.
    row.exitCode = std::string(f.result) == "ok" ? 0 : 1;
    // Each run has exactly one load, for app.bin, and that load carries the run's result string.
    row.loads.push_back({"app.bin", std::string(64, 'c'), 4096, "0x1234", 4096, f.result, "2.06"});
    return row;
}

} // namespace

bool fillFixture(const std::string& url, const QString& transcript, std::string& error) {
    const auto target = readResultsTarget(url, error);
    // A url that readResultsTarget rejects ends the fill at once with the error it set.
    if (!target)
        return false;
    {
        ResultsDatabase db(*target);
        if (!db.open(error))
            return false;
        for (const FixtureRun& f : fixtureRuns()) {
            // `added` is not inspected; only a failed insert stops the fill.
            bool added = false;
            if (!db.insert(rowOf(f), added, error))
                return false;
        }
    }
    // The same name is used to open the connection, to look it up and to close it.
    const QString name = "serve-fixture";
    if (!openConnection(*target, name, error))
        return false;
    bool done = false;
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        QSqlQuery q(db);
        // Reads the table's current columns; any of the three that are missing are added as TEXT,
        // so the fixture also fills a schema that lacks them.
        const QSqlRecord columns = db.record("zarvex_runs");
        done = true;
        for (const char* column : {"error_code", "record", "run_folder"})
            if (!columns.contains(column))
                done =
                    done && exec(q, QString("ALTER TABLE zarvex_runs ADD COLUMN %1 TEXT").arg(column), error);
        for (const FixtureRun& f : fixtureRuns()) {
            // Once a step has failed no further updates run, so error keeps the message of that
            // step.
            if (!done)
                break;
            // Each record holds only schema, run_id and result; r1 alone also gets the caller's
            // transcript.
            QJsonObject record{{"schema", "zarvex.result/1"}, {"run_id", f.runId}, {"result", f.result}};
            if (std::string(f.runId) == "r1")
                record["transcript"] = transcript;
            q.prepare("UPDATE zarvex_runs SET error_code = :code, record = :record WHERE run_id = :id");
            // Runs without an error code (the "ok" ones) bind a null QString variant, which stores
            // SQL NULL.
            q.bindValue(":code", f.errorCode ? QVariant(QString(f.errorCode))
                                             : QVariant(QMetaType(QMetaType::QString)));
            q.bindValue(":record", QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
            q.bindValue(":id", QString(f.runId));
            // done follows each update; a failure records the driver's message, and the loop stops
            // on its next pass.
            done = q.exec();
            if (!done)
                error = q.lastError().text().toStdString();
        }
        // The current time comes as an SQL expression chosen per backend and goes unquoted into
        // the VALUES list as heartbeat_s.
        const QString now = databaseEpochSeconds(target->isPostgres());
        // The station row is inserted, then two slot rows, each only if every earlier step
        // succeeded. Slot s2 points at run r1 with r1's error code. Slot s1 names run r9, which is
        // not among the fixture runs.
        done = done &&
               exec(q,
                    "INSERT INTO zarvex_stations (station, host, pid, started_at, script_path, script_sha256,"
                    " heartbeat_s, ok, failed) VALUES ('A', 'bench-1', 42, '2026-01-01T00:00:00.000Z',"
                    " '/line/a.sld', '" +
                        QString(64, 'a') + "', " + now + ", 2, 1)",
                    error) &&
               exec(q,
                    "INSERT INTO zarvex_station_slots (station, host, pid, started_at, slot, position, phase,"
                    " unit_id, progress, run_id, error_code) VALUES"
                    " ('A', 'bench-1', 42, '2026-01-01T00:00:00.000Z', 's1', 0, 'loading', 'U7', 0.25, 'r9', "
                    "NULL),"
                    " ('A', 'bench-1', 42, '2026-01-01T00:00:00.000Z', 's2', 1, 'done', 'U8', 0, 'r1',"
                    " 'checksum-mismatch')",
                    error);
    }
    // The connection is closed whether the SQL steps succeeded or not; done carries the outcome.
    closeConnection(name);
    return done;
}

} // namespace zarvex::test
