/*
 * Answers the fleet page's questions from the results database. Every public question goes through
 * fresh(), which calls the matching ask method and calls it once more if a connection that already
 * existed reported Unavailable. Each ask method first takes this thread's Session from session().
 * On a thread's first question that opens a connection and notes which columns zarvex_runs has,
 * whether the live tables are present and where unit counts come from. The SQL is then built
 * around those facts, so a column the database lacks reads as null. execute() runs each prepared
 * statement and, on failure, drops the thread's session so that the next question connects anew;
 * rows become JSON through rowOf and jsonOf.
 */
#include "app/serve/fleet_reader.h"

#include "app/record/database_connection.h"
#include "app/record/live_tables.h"
#include "app/record/results_query.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>
#include <QVariant>

#include <map>
#include <memory>
#include <set>

namespace zarvex {

namespace {

// The LIMIT of askUnit's query: a unit with more runs than this shows only its newest ones, since
// that query orders newest first.
constexpr int kUnitRunsMost = 1000; // the runs of one unit that its page lists

// The columns of a runs row, as the API names them; each read as null where the table lacks it.
const char* const kRowColumns[] = {"run_id",     "station",       "slot",        "result",
                                   "error_code", "unit_id",       "started_at",  "ended_at",
                                   "duration_s", "script_sha256", "bundle_label"};

// Picks the JSON type from the value's SQL type. SQL NULL becomes JSON null, the four integer
// types become a 64-bit number, and the two floating types become a double. Anything else, text
// and timestamps included, goes out as its string form.
QJsonValue jsonOf(const QVariant& v) {
    if (v.isNull())
        return QJsonValue::Null;
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QJsonValue(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QJsonValue(v.toDouble());
    default:
        return QJsonValue(v.toString());
    }
}

// Keys each value by the field name the SELECT gave it. Because column() aliases an absent column
// as "NULL AS name", a row from an older database still carries every key of kRowColumns, with
// null values.
QJsonObject rowOf(const QSqlQuery& q) {
    const QSqlRecord record = q.record();
    QJsonObject row;
    for (int i = 0; i < record.count(); ++i)
        row[record.fieldName(i)] = jsonOf(q.value(i));
    return row;
}

Answer ok(QJsonObject body) {
    return {AnswerStatus::Ok, std::move(body), {}};
}

Answer notFound(std::string message) {
    return {AnswerStatus::NotFound, {}, std::move(message)};
}

QString isoOfEpoch(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000.0), Qt::UTC).toString(Qt::ISODateWithMs);
}

} // namespace

// Outside the anonymous namespace, unlike ok and notFound, because the header declares it for the
// server's use.
Answer badRequest(std::string message) {
    return {AnswerStatus::BadRequest, {}, std::move(message)};
}

// One thread's connection and what it knows of the tables.
struct FleetReader::Session {
    // A name unique to this session, made from the reader's id and a fresh UUID. The destructor
    // closes the connection by this name.
    QString connection;
    bool postgres = false;
    // The field names of zarvex_runs as the database reported them. column(), askRuns, askUnit and
    // askFailures test these names before they use a column.
    std::set<QString> runColumns;
    bool live = false;                                     // the tables of live state are there
    SummarySource units = SummarySource::RunsWithoutUnits; // where yields and totals count units

    // When session() gives up after the connection opened, the unique_ptr going out of scope runs
    // this destructor, and that closes the half-made connection.
    ~Session() { closeConnection(connection); }

    // `name` when the runs table has it, else a null of that name.
    QString column(const char* name, const char* table = "") const {
        // For example, column("unit_id", "r.") gives "r.unit_id" when the table has unit_id, else
        // "NULL AS unit_id". The test uses the bare name, and the result set keeps the same field
        // name either way.
        const QString qualified = QString(table) + name;
        return runColumns.count(name) ? qualified : "NULL AS " + QString(name);
    }
    QString rowColumns(const char* table = "") const {
        QStringList list;
        for (const char* name : kRowColumns)
            list << column(name, table);
        return list.join(", ");
    }
    // Passing false asks for the already-open connection without opening it again. Forward-only
    // fits every caller here, since each reads its rows once, in order.
    QSqlQuery query() const {
        QSqlQuery q(QSqlDatabase::database(connection, false));
        q.setForwardOnly(true);
        return q;
    }
};

namespace {

// Keyed by each reader's id_. Because the map is thread_local, every worker thread holds its own
// session per FleetReader, and no connection is shared between threads.
thread_local std::map<QString, std::unique_ptr<FleetReader::Session>> tSessions;

} // namespace

// id_ is the prefix of every connection name this reader makes, so two readers in one process
// never share a connection name.
FleetReader::FleetReader(ResultsTarget target, std::chrono::milliseconds statementTimeout)
    : target_(std::move(target)), statementTimeout_(statementTimeout),
      id_("zarvex-serve-" + QUuid::createUuid().toString(QUuid::WithoutBraces)) {}

FleetReader::~FleetReader() {
    tSessions.erase(id_); // the other threads' sessions end with their threads
}

// Returns the cached session when this thread has one. Otherwise it builds one and stores it only
// after every check passes; each failure returns null with `error` set, and the next question
// tries again.
FleetReader::Session* FleetReader::session(std::string& error) const {
    if (const auto at = tSessions.find(id_); at != tSessions.end())
        return at->second.get();
    // A file-based target whose file is absent fails here, before any connection is attempted. A
    // Postgres target skips this test.
    if (!target_.isPostgres() && !QFileInfo::exists(QString::fromStdString(target_.path))) {
        error = target_.path + ": there is no results database here";
        return nullptr;
    }
    auto s = std::make_unique<Session>();
    s->connection = id_ + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    s->postgres = target_.isPostgres();
    if (!openConnection(target_, s->connection, error, {statementTimeout_, true})) {
        // Cleared so that the Session's destructor is handed no name of a connection that did not
        // open.
        s->connection.clear();
        return nullptr;
    }
    const QSqlDatabase db = QSqlDatabase::database(s->connection, false);
    // QSqlDatabase::record gives an empty record for a table that does not exist. That is how a
    // database without zarvex_runs is told apart.
    const QSqlRecord runs = db.record("zarvex_runs");
    if (runs.isEmpty()) {
        error = target_.text + " holds no zarvex results (no table zarvex_runs)";
        return nullptr;
    }
    for (int i = 0; i < runs.count(); ++i)
        s->runColumns.insert(runs.fieldName(i));
    s->live = missingLiveTables(db).empty();
    // One look at the catalogue: a session is made on each worker thread's first question.
    const QStringList tables = db.tables();
    // Prefers the summary tables when both exist. Otherwise it uses the runs table when that has
    // both unit_id and bundle_label, and else the default set on the field stays.
    if (tables.contains("zarvex_first_runs") && tables.contains("zarvex_unit_totals"))
        s->units = SummarySource::FirstRuns;
    else if (s->runColumns.count("unit_id") && s->runColumns.count("bundle_label"))
        s->units = SummarySource::Runs;
    Session* made = s.get();
    tSessions[id_] = std::move(s);
    return made;
}

namespace {

Answer unavailable(const std::string& why) {
    return {AnswerStatus::Unavailable, {}, "the results database cannot be read: " + why};
}

} // namespace

// Returns nullopt on success, so callers write `if (auto failed = execute(q)) return *failed;`.
// Erasing the entry destroys this thread's Session and closes its connection.
std::optional<Answer> FleetReader::execute(QSqlQuery& query) const {
    if (query.exec())
        return std::nullopt;
    const std::string why = sqlFailure(query.lastError().text());
    tSessions.erase(id_); // the next question connects anew
    return unavailable(why);
}

// A connection that went stale (the server restarted, say) fails its first question: that
// question is asked once more on a new connection.
template <typename Ask> Answer FleetReader::fresh(Ask ask) const {
    // Read before the first attempt, so that only a session that existed beforehand earns a retry.
    // A session made by this very call that still fails is not retried, and a database that is
    // down costs one attempt per question.
    const bool known = tSessions.count(id_) > 0;
    Answer answer = ask();
    if (answer.status == AnswerStatus::Unavailable && known)
        answer = ask();
    return answer;
}

Answer FleetReader::stations() const {
    return fresh([&] { return askStations(); });
}

Answer FleetReader::runs(const RunsQuery& query) const {
    return fresh([&] { return askRuns(query); });
}

Answer FleetReader::runDetail(const std::string& runId) const {
    return fresh([&] { return askRunDetail(runId); });
}

Answer FleetReader::unit(const std::string& unitId) const {
    return fresh([&] { return askUnit(unitId); });
}

Answer FleetReader::yield(const YieldQuery& query) const {
    return fresh([&] { return askYield(query); });
}

Answer FleetReader::unitTotals() const {
    return fresh([&] { return askUnitTotals(); });
}

Answer FleetReader::failures(const std::optional<std::string>& since,
                             const std::optional<std::string>& until) const {
    return fresh([&] { return askFailures(since, until); });
}

// Reads in two statements: first the newest row per station and host, then their slots, which are
// attached by matching keys. A database without the live tables answers with an empty station list
// and live false.
Answer FleetReader::askStations() const {
    std::string error;
    Session* s = session(error);
    if (!s)
        return unavailable(error);
    QJsonObject body{{"schema", kFleetSchema}, {"live", s->live}, {"stations", QJsonArray()}};
    if (!s->live)
        return ok(body);
    // Keeps a stations row only when no row of the same station and host started later, that is,
    // the newest start of each pair. Both statements below use this same condition.
    const QString latest = "NOT EXISTS (SELECT 1 FROM zarvex_stations t WHERE t.station = s.station"
                           " AND t.host = s.host AND t.started_at > s.started_at)";
    QSqlQuery q = s->query();
    q.prepare(
        QString("SELECT s.station, s.host, s.pid, s.started_at, s.script_path, s.script_sha256,"
                " s.bundle_label, s.bundle_sha256, s.heartbeat_s, s.ended_at, s.ok, s.failed, %1 AS now_s"
                " FROM zarvex_stations s WHERE %2 ORDER BY s.station, s.host")
            .arg(databaseEpochSeconds(s->postgres), latest));
    if (auto failed = execute(q))
        return *failed;
    QJsonArray stations;
    std::map<QString, int> byKey;
    // Joins station, host, pid and started_at with newlines. Both statements select these four as
    // their first columns, so one lambda keys rows of either.
    const auto keyOf = [](const QSqlQuery& r) {
        return r.value(0).toString() + '\n' + r.value(1).toString() + '\n' + r.value(2).toString() + '\n' +
               r.value(3).toString();
    };
    while (q.next()) {
        const bool ended = !q.value(9).isNull();
        // The age is now_s minus heartbeat_s: for example, 1000.0 − 980.0 = 20 exceeds
        // kStaleAfterS (15), so the station is stale. An ended station is "ended" whatever its
        // age, and a null heartbeat reads as 0, which gives a large age.
        const double age = q.value(12).toDouble() - q.value(8).toDouble();
        const QJsonValue bundle =
            q.value(6).isNull() && q.value(7).isNull()
                ? QJsonValue::Null
                : QJsonValue(QJsonObject{{"label", jsonOf(q.value(6))}, {"sha256", jsonOf(q.value(7))}});
        stations.append(
            QJsonObject{{"name", q.value(0).toString()},
                        {"host", q.value(1).toString()},
                        {"state", ended                ? "ended"
                                  : age > kStaleAfterS ? "stale"
                                                       : "running"},
                        {"script", QJsonObject{{"path", jsonOf(q.value(4))}, {"sha256", jsonOf(q.value(5))}}},
                        {"bundle", bundle},
                        {"started_at", q.value(3).toString()},
                        {"heartbeat_at", q.value(8).isNull() ? QJsonValue::Null
                                                             : QJsonValue(isoOfEpoch(q.value(8).toDouble()))},
                        {"ended_at", jsonOf(q.value(9))},
                        {"totals", QJsonObject{{"ok", q.value(10).toInt()}, {"failed", q.value(11).toInt()}}},
                        {"slots", QJsonArray()}});
        // The index of the row just appended, so that slot rows can find their station.
        byKey[keyOf(q)] = int(stations.size()) - 1;
    }
    QSqlQuery slotRows = s->query();
    slotRows.prepare(
        QString("SELECT l.station, l.host, l.pid, l.started_at, l.slot, l.phase, l.unit_id, l.progress,"
                " l.error_code, l.run_id FROM zarvex_station_slots l JOIN zarvex_stations s"
                " ON s.station = l.station AND s.host = l.host AND s.pid = l.pid"
                " AND s.started_at = l.started_at WHERE %1 ORDER BY l.station, l.host, l.position")
            .arg(latest));
    if (auto failed = execute(slotRows))
        return *failed;
    while (slotRows.next()) {
        // A slot row whose key matches no kept station is skipped.
        const auto at = byKey.find(keyOf(slotRows));
        if (at == byKey.end())
            continue;
        // QJsonArray holds values, not references, so the station is copied out, its slots list
        // extended, and both written back.
        QJsonObject station = stations[at->second].toObject();
        QJsonArray list = station["slots"].toArray();
        list.append(QJsonObject{{"slot", slotRows.value(4).toString()},
                                {"phase", jsonOf(slotRows.value(5))},
                                {"unit_id", jsonOf(slotRows.value(6))},
                                {"progress", jsonOf(slotRows.value(7))},
                                {"error_code", jsonOf(slotRows.value(8))},
                                {"run_id", jsonOf(slotRows.value(9))}});
        station["slots"] = list;
        stations[at->second] = station;
    }
    body["stations"] = stations;
    return ok(body);
}

Answer FleetReader::askRuns(const RunsQuery& query) const {
    std::string error;
    Session* s = session(error);
    if (!s)
        return unavailable(error);
    QStringList where;
    std::vector<std::pair<QString, QString>> binds;
    // Adds an equality test and its bound value for a filter that was given. A filter on a column
    // this database lacks matches nothing, instead of being ignored.
    const auto equal = [&](const std::optional<std::string>& value, const char* column) {
        if (!value)
            return;
        if (!s->runColumns.count(column)) {
            where << "1 = 0"; // an older database: no run has it
            return;
        }
        where << QString("%1 = :%1").arg(column);
        binds.emplace_back(QString(":") + column, QString::fromStdString(*value));
    };
    equal(query.station, "station");
    equal(query.slot, "slot");
    equal(query.result, "result");
    equal(query.errorCode, "error_code");
    equal(query.unit, "unit_id");
    // A script filter matches either the script's hash or its path. The same text is bound under
    // two names, one for each placeholder.
    if (query.script) {
        where << "(script_sha256 = :script OR script_path = :script_path)";
        binds.emplace_back(":script", QString::fromStdString(*query.script));
        binds.emplace_back(":script_path", QString::fromStdString(*query.script));
    }
    if (query.since) {
        where << "started_at >= :since";
        binds.emplace_back(":since", QString::fromStdString(*query.since));
    }
    if (query.until) {
        where << "started_at < :until";
        binds.emplace_back(":until", QString::fromStdString(*query.until));
    }
    if (query.after) {
        // A row value: both databases walk the (started_at, run_id) index from the cursor on.
        where << "(started_at, run_id) < (:after_at, :after_id)";
        binds.emplace_back(":after_at", QString::fromStdString(query.after->startedAt));
        binds.emplace_back(":after_id", QString::fromStdString(query.after->runId));
    }
    QSqlQuery q = s->query();
    // Asks for one row beyond the page size: that extra row shows whether another page follows.
    q.prepare(QString("SELECT %1 FROM zarvex_runs%2 ORDER BY started_at DESC, run_id DESC LIMIT %3")
                  .arg(s->rowColumns(), where.isEmpty() ? QString() : " WHERE " + where.join(" AND "))
                  .arg(query.limit + 1));
    for (const auto& [name, value] : binds)
        q.bindValue(name, value);
    if (auto failed = execute(q))
        return *failed;
    QJsonArray rows;
    QJsonValue next = QJsonValue::Null;
    while (q.next()) {
        // With a limit of 100, rows 1–100 are kept. When row 101 arrives, the cursor is built from
        // row 100, the last one kept, and the loop stops. With 100 rows or fewer, next stays null.
        if (rows.size() == query.limit) {
            const QJsonObject last = rows.last().toObject();
            next = QString::fromStdString(cursorText(
                {last["started_at"].toString().toStdString(), last["run_id"].toString().toStdString()}));
            break;
        }
        rows.append(rowOf(q));
    }
    return ok({{"schema", kFleetSchema}, {"runs", rows}, {"next", next}});
}

Answer FleetReader::askRunDetail(const std::string& runId) const {
    std::string error;
    Session* s = session(error);
    if (!s)
        return unavailable(error);
    QSqlQuery q = s->query();
    QStringList more;
    // Extra columns for the run's page, each read as null where the table lacks it.
    for (const char* name : {"script_path", "port", "device", "serial", "last_reply", "exit_code", "error",
                             "bundle_sha256", "record", "run_folder"})
        more << s->column(name);
    q.prepare(
        QString("SELECT %1, %2 FROM zarvex_runs WHERE run_id = :id").arg(s->rowColumns(), more.join(", ")));
    q.bindValue(":id", QString::fromStdString(runId));
    if (auto failed = execute(q))
        return *failed;
    if (!q.next())
        return notFound("there is no run " + runId);
    QJsonObject run = rowOf(q);
    // Taken out of the run object so that these two appear in the answer only as "record" and
    // "transcript".
    const QJsonValue stored = run.take("record");
    const QJsonValue folder = run.take("run_folder");
    QSqlQuery loads = s->query();
    loads.prepare("SELECT seq, file, sha256, size, checksum, bytes_sent, result FROM zarvex_loads"
                  " WHERE run_id = :id ORDER BY seq");
    loads.bindValue(":id", QString::fromStdString(runId));
    if (auto failed = execute(loads))
        return *failed;
    QJsonArray loadRows;
    while (loads.next())
        loadRows.append(rowOf(loads));
    // A null or unparsable record text gives an empty object, and that is answered as a null
    // record below.
    QJsonObject record = QJsonDocument::fromJson(stored.toString().toUtf8()).object();
    // Where the station's files lie: the record's transcript, else the run's folder.
    QJsonValue transcript = record.value("transcript");
    if (!transcript.isString() && folder.isString())
        transcript = folder.toString() + "/transcript.txt";
    return ok({{"run", run},
               {"record", record.isEmpty() ? QJsonValue::Null : QJsonValue(record)},
               {"loads", loadRows},
               {"transcript", transcript.isString() ? transcript : QJsonValue::Null}});
}

// Goes through runDetail rather than askRunDetail, so it inherits the retry on a stale connection.
// A stored record is returned as it is; otherwise a record is built from the run's columns, with
// absent columns as null.
Answer FleetReader::record(const std::string& runId) const {
    Answer detail = runDetail(runId);
    if (detail.status != AnswerStatus::Ok)
        return detail;
    if (detail.body["record"].isObject())
        return ok(detail.body["record"].toObject());
    // A database that keeps no records: the record as far as the run's columns tell it.
    const QJsonObject run = detail.body["run"].toObject();
    QJsonArray loads;
    for (const QJsonValue& each : detail.body["loads"].toArray()) {
        QJsonObject load = each.toObject();
        // The order of the loads stays that of their seq, so the number itself is dropped.
        load.remove("seq");
        loads.append(load);
    }
    // The bundle is null only when both its label and its hash are null.
    const bool bundled = !run["bundle_sha256"].isNull() || !run["bundle_label"].isNull();
    return ok({{"schema", "zarvex.result/1"},
               {"run_id", run["run_id"]},
               {"result", run["result"]},
               {"exit_code", run["exit_code"]},
               {"error_code", run["error_code"]},
               {"started_at", run["started_at"]},
               {"ended_at", run["ended_at"]},
               {"duration_s", run["duration_s"]},
               {"script", QJsonObject{{"path", run["script_path"]}, {"sha256", run["script_sha256"]}}},
               {"bundle", bundled ? QJsonValue(QJsonObject{{"label", run["bundle_label"]},
                                                           {"sha256", run["bundle_sha256"]}})
                                  : QJsonValue::Null},
               {"link", QJsonObject{{"port", run["port"]}, {"device", run["device"]}}},
               {"unit", QJsonObject{{"id", run["unit_id"]}, {"last_reply", run["last_reply"]}}},
               {"loads", loads},
               {"error", run["error"]}});
}

Answer FleetReader::askUnit(const std::string& unitId) const {
    std::string error;
    Session* s = session(error);
    if (!s)
        return unavailable(error);
    // Without a unit_id column no unit can be found, so the answer is NotFound rather than a
    // failing query.
    if (!s->runColumns.count("unit_id"))
        return notFound("this database keeps no unit ids (schema version 1)");
    QSqlQuery q = s->query();
    q.prepare(QString("SELECT %1 FROM zarvex_runs WHERE unit_id = :unit ORDER BY started_at DESC, run_id DESC"
                      " LIMIT %2")
                  .arg(s->rowColumns())
                  .arg(kUnitRunsMost));
    q.bindValue(":unit", QString::fromStdString(unitId));
    if (auto failed = execute(q))
        return *failed;
    QJsonArray rows;
    while (q.next())
        rows.append(rowOf(q));
    // A unit with no runs is a 404, the same as an unknown unit.
    if (rows.isEmpty())
        return notFound("there is no run of unit " + unitId);
    return ok({{"schema", kFleetSchema}, {"unit_id", QString::fromStdString(unitId)}, {"runs", rows}});
}

Answer FleetReader::askYield(const YieldQuery& query) const {
    std::string error;
    Session* s = session(error);
    if (!s)
        return unavailable(error);
    // Indexed by int(query.by), so its order must stay that of YieldBy: Day, Station, Script. kBy
    // below relies on the same order.
    static const SummaryBy kSummaryBy[] = {SummaryBy::Day, SummaryBy::Station, SummaryBy::Script};
    RunFilter filter;
    filter.since = query.since;
    filter.until = query.until;
    // The statement's columns are read by position: 0 the group key, 1 the units, 2 those that
    // passed, and 3 those that passed on their first run.
    const Statement statement = summaryStatement(filter, kSummaryBy[int(query.by)], s->units);
    QSqlQuery q = s->query();
    q.prepare(statement.sql);
    for (const auto& [name, value] : statement.values)
        q.bindValue(name, value);
    if (auto failed = execute(q))
        return *failed;
    QJsonArray rows;
    while (q.next()) {
        const qint64 units = q.value(1).toLongLong();
        const qint64 passed = q.value(2).toLongLong();
        // failed is units minus passed, and the yield is column 3 over units. For example, 36 of
        // 40 units give 0.9; a group of 0 units gives a null yield instead of a division by zero.
        rows.append(QJsonObject{
            {"key", jsonOf(q.value(0))},
            {"units", units},
            {"ok", passed},
            {"failed", units - passed},
            {"first_pass_yield",
             units > 0 ? QJsonValue(double(q.value(3).toLongLong()) / double(units)) : QJsonValue::Null}});
    }
    static const char* const kBy[] = {"day", "station", "script"};
    return ok({{"schema", kFleetSchema},
               {"by", kBy[int(query.by)]},
               {"since", QString::fromStdString(query.since)},
               {"rows", rows}});
}

Answer FleetReader::askFailures(const std::optional<std::string>& since,
                                const std::optional<std::string>& until) const {
    std::string error;
    Session* s = session(error);
    if (!s)
        return unavailable(error);
    // A failure is any run whose result is not 'ok'. since and until narrow it by start time, with
    // since inclusive and until exclusive.
    QStringList where{"result <> 'ok'"};
    if (since)
        where << "started_at >= :since";
    if (until)
        where << "started_at < :until";
    // Without an error_code column the counts cannot be grouped, so all failures come back as one
    // row with a null code.
    const bool codes = s->runColumns.count("error_code") > 0;
    QSqlQuery q = s->query();
    q.prepare(codes ? QString("SELECT error_code, COUNT(*) FROM zarvex_runs WHERE %1 GROUP BY error_code"
                              " ORDER BY COUNT(*) DESC, error_code")
                          .arg(where.join(" AND "))
                    : QString("SELECT NULL, COUNT(*) FROM zarvex_runs WHERE %1").arg(where.join(" AND ")));
    if (since)
        q.bindValue(":since", QString::fromStdString(*since));
    if (until)
        q.bindValue(":until", QString::fromStdString(*until));
    if (auto failed = execute(q))
        return *failed;
    QJsonArray rows;
    // The ungrouped count yields one row even when nothing matches. A count of 0 is dropped, so no
    // failures give an empty list.
    while (q.next())
        if (q.value(1).toLongLong() > 0)
            rows.append(QJsonObject{{"error_code", jsonOf(q.value(0))}, {"count", q.value(1).toLongLong()}});
    return ok({{"schema", kFleetSchema}, {"rows", rows}});
}

Answer FleetReader::askUnitTotals() const {
    std::string error;
    Session* s = session(error);
    if (!s)
        return unavailable(error);
    QSqlQuery q = s->query();
    // unitTotalsStatement's values are not bound here; only its SQL is prepared.
    q.prepare(unitTotalsStatement(s->units).sql);
    if (auto failed = execute(q))
        return *failed;
    QJsonArray rows;
    while (q.next())
        rows.append(QJsonObject{{"station", q.value(0).toString()},
                                {"result", q.value(1).toString()},
                                {"count", q.value(2).toLongLong()}});
    return ok({{"rows", rows}});
}

} // namespace zarvex
