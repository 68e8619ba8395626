/*
 * Keeps run records and their loads in a SQLite file or a PostgreSQL database, through a named Qt
 * connection unique to each ResultsDatabase. open checks that the file exists unless creating,
 * opens the connection, and switches SQLite to write-ahead logging. ensureSchema then makes the
 * tables or reads the schema version. schemaVersion_, set by ensureSchema or migrate, decides
 * which columns insert writes and select reads, so a version 1 database without the version 2
 * columns stays usable. insert writes a run and its loads in one transaction; select reads the
 * runs matching a filter and attaches their loads by run id.
 */
#include "app/database/results_database.h"

#include "app/database/database_connection.h"
#include "app/database/live_tables.h"

#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>

#include <map>
#include <set>

namespace zarvex {

namespace {

// These tables lack the version 2 columns. A database made from them alone reads as version 1 in
// ensureSchema, because missingColumns finds unit_id and the others absent.
const char* const kCreateStatements[] = {
    "CREATE TABLE zarvex_schema (version INTEGER NOT NULL)",
    "CREATE TABLE zarvex_runs (run_id TEXT PRIMARY KEY, station TEXT NOT NULL, slot TEXT, port TEXT,"
    " device TEXT, serial TEXT, started_at TEXT NOT NULL, ended_at TEXT, duration_s DOUBLE PRECISION,"
    " script_path TEXT, script_sha256 TEXT, last_reply TEXT, result TEXT NOT NULL,"
    " exit_code INTEGER NOT NULL, error TEXT, unit_id TEXT, bundle_sha256 TEXT, bundle_label TEXT)",
    "CREATE TABLE zarvex_loads (run_id TEXT NOT NULL REFERENCES zarvex_runs (run_id),"
    " seq INTEGER NOT NULL, file TEXT, sha256 TEXT, size BIGINT, checksum TEXT, bytes_sent BIGINT,"
    " result TEXT, PRIMARY KEY (run_id, seq))",
    "CREATE INDEX zarvex_runs_started_at ON zarvex_runs (started_at)",
    "CREATE INDEX zarvex_runs_serial ON zarvex_runs (serial)",
};

// What version 2 adds besides its columns; each statement may run again.
const char* const kVersion2Indexes[] = {
    "CREATE INDEX IF NOT EXISTS zarvex_runs_unit_id ON zarvex_runs (unit_id)",
    "CREATE INDEX IF NOT EXISTS zarvex_runs_bundle_label ON zarvex_runs (bundle_label)",
};

QVariant value(const std::string& text) {
    return QString::fromStdString(text);
}

QVariant value(const std::optional<std::string>& text) {
    // An empty optional binds a null QString, so the column gets SQL NULL rather than empty text.
    return text ? value(*text) : QVariant(QMetaType(QMetaType::QString));
}

std::string text(const QVariant& v) {
    return v.toString().toStdString();
}

// Null columns come back as nullopt, where text() alone would give an empty string.
std::optional<std::string> textOrNull(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    return text(v);
}

std::string failure(const QSqlError& error) {
    return sqlFailure(error.text());
}

// On failure, error holds the driver's message; callers prepend their own context.
bool exec(QSqlQuery& query, std::string& error) {
    if (query.exec())
        return true;
    error = failure(query.lastError());
    return false;
}

// By column name: a database of version 1 has no columns of version 2 to select.
RunRow runOf(const QSqlQuery& q) {
    const QSqlRecord record = q.record();
    // A column absent from the record reads as a null string, so text() gives "" and textOrNull
    // gives nullopt.
    const auto at = [&](const char* name) {
        const int index = record.indexOf(name);
        return index >= 0 ? q.value(index) : QVariant(QMetaType(QMetaType::QString));
    };
    RunRow row;
    row.runId = text(at("run_id"));
    row.station = text(at("station"));
    row.slot = textOrNull(at("slot"));
    row.port = text(at("port"));
    row.device = textOrNull(at("device"));
    row.serial = textOrNull(at("serial"));
    row.startedAt = text(at("started_at"));
    row.endedAt = text(at("ended_at"));
    row.durationS = at("duration_s").toDouble();
    row.scriptPath = text(at("script_path"));
    row.scriptSha256 = textOrNull(at("script_sha256"));
    row.lastReply = textOrNull(at("last_reply"));
    row.result = text(at("result"));
    row.exitCode = at("exit_code").toInt();
    row.error = textOrNull(at("error"));
    row.unitId = textOrNull(at("unit_id"));
    row.bundleSha256 = textOrNull(at("bundle_sha256"));
    row.bundleLabel = textOrNull(at("bundle_label"));
    return row;
}

// Reads by position, matching the column order of select's load query, where index 0 is the run_id
// used for matching.
LoadRow loadOf(const QSqlQuery& q) {
    LoadRow load;
    load.file = text(q.value(1));
    load.sha256 = textOrNull(q.value(2));
    load.size = q.value(3).toLongLong();
    load.checksum = textOrNull(q.value(4));
    load.bytesSent = q.value(5).toLongLong();
    load.result = text(q.value(6));
    return load;
}

// "a, b, c", or with a prefix ":a, :b, :c".
QString columnList(const Columns& columns, const QString& prefix = {}) {
    QStringList names;
    for (const auto& column : columns)
        names << prefix + column.first;
    return names.join(", ");
}

// Each condition names the table alias, so the join in select's load query can share it. Values go
// in only as bound parameters.
QString whereClause(const RunFilter& filter, const char* table) {
    QStringList parts;
    if (filter.since)
        parts << QString("%1.started_at >= :since").arg(table);
    if (filter.serial)
        parts << QString("%1.serial = :serial").arg(table);
    if (filter.unitId)
        parts << QString("%1.unit_id = :unit_id").arg(table);
    if (filter.label)
        parts << QString("%1.bundle_label = :label").arg(table);
    return parts.isEmpty() ? QString() : " WHERE " + parts.join(" AND ");
}

// Must get the same filter as whereClause, so that every placeholder it wrote gets a value.
void bindFilter(QSqlQuery& query, const RunFilter& filter) {
    if (filter.since)
        query.bindValue(":since", value(*filter.since));
    if (filter.serial)
        query.bindValue(":serial", value(*filter.serial));
    if (filter.unitId)
        query.bindValue(":unit_id", value(*filter.unitId));
    if (filter.label)
        query.bindValue(":label", value(*filter.label));
}

// In WAL mode readers (zarvex results, an import) never wait for a writer (a station) and a
// writer waits for no reader. The mode stays with the file; a file another program keeps
// in its old mode still works, within the busy time-out.
void useWriteAheadLog(const QSqlDatabase& db) {
    QSqlQuery query(db);
    query.exec("PRAGMA journal_mode=WAL");
}

} // namespace

// The columns whose presence in zarvex_runs makes ensureSchema treat a database as version 2.
const std::vector<QString>& version2Columns() {
    static const std::vector<QString> kNames = {"unit_id", "bundle_sha256", "bundle_label"};
    return kNames;
}

// Version 1 gives 15 columns and version 2 gives 18. select calls this with an empty row only to
// get the names.
Columns runColumns(const RunRow& row, int schemaVersion) {
    Columns columns = {{"run_id", value(row.runId)},
                       {"station", value(row.station)},
                       {"slot", value(row.slot)},
                       {"port", value(row.port)},
                       {"device", value(row.device)},
                       {"serial", value(row.serial)},
                       {"started_at", value(row.startedAt)},
                       {"ended_at", value(row.endedAt)},
                       {"duration_s", row.durationS},
                       {"script_path", value(row.scriptPath)},
                       {"script_sha256", value(row.scriptSha256)},
                       {"last_reply", value(row.lastReply)},
                       {"result", value(row.result)},
                       {"exit_code", row.exitCode},
                       {"error", value(row.error)}};
    if (schemaVersion >= 2) {
        columns.emplace_back("unit_id", value(row.unitId));
        columns.emplace_back("bundle_sha256", value(row.bundleSha256));
        columns.emplace_back("bundle_label", value(row.bundleLabel));
    }
    return columns;
}

// insert also calls this with an empty LoadRow just to get the column names for its prepared
// statement.
Columns loadColumns(const LoadRow& load) {
    return {{"file", value(load.file)},
            {"sha256", value(load.sha256)},
            {"size", qint64(load.size)},
            {"checksum", value(load.checksum)},
            {"bytes_sent", qint64(load.bytesSent)},
            {"result", value(load.result)}};
}

ResultsDatabase::ResultsDatabase(ResultsTarget target)
    : target_(std::move(target)), connection_("zarvex-results-" + QUuid::createUuid().toString()) {}

ResultsDatabase::~ResultsDatabase() {
    closeConnection(connection_);
}

bool ResultsDatabase::open(std::string& error, bool create) {
    const bool postgres = target_.isPostgres();
    // Only a SQLite file can be checked beforehand; without create, a missing file is an error
    // rather than a new empty database.
    if (!postgres && !create && !QFileInfo::exists(QString::fromStdString(target_.path))) {
        error = target_.path + ": there is no results database here";
        return false;
    }
    if (!openConnection(target_, connection_, error))
        return false;
    if (!postgres)
        useWriteAheadLog(QSqlDatabase::database(connection_, false));
    return ensureSchema(error);
}

bool ResultsDatabase::ensureSchema(std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // If zarvex_schema is missing, createSchema runs. If that fails but the table exists
    // afterwards, another writer made it and the failure is dropped.
    if (!db.tables().contains("zarvex_schema") && !createSchema(error)) {
        // Another station may have made the tables at the same moment.
        if (!QSqlDatabase::database(connection_, false).tables().contains("zarvex_schema"))
            return false;
        error.clear();
    }
    QSqlQuery query(db);
    query.prepare("SELECT MAX(version) FROM zarvex_schema");
    if (!exec(query, error) || !query.next()) {
        error = "the results database has no schema version: " + error;
        return false;
    }
    const int version = query.value(0).toInt();
    // A newer version is refused. An equal or older one is accepted, and its working level is read
    // from the columns instead.
    if (version > kResultsSchemaVersion) {
        error = "the results database has schema version " + std::to_string(version) +
                "; this zarvex knows version " + std::to_string(kResultsSchemaVersion) + " and older";
        return false;
    }
    // The stored number only sets the upper bound; a single missing version 2 column means 1.
    schemaVersion_ = missingColumns().empty() ? kResultsSchemaVersion : 1;
    return true;
}

std::vector<QString> ResultsDatabase::missingColumns() const {
    // Reads the live column list of zarvex_runs, so the answer follows the database itself, not
    // the stored version.
    const QSqlRecord runs = QSqlDatabase::database(connection_, false).record("zarvex_runs");
    std::vector<QString> missing;
    for (const QString& name : version2Columns())
        if (!runs.contains(name))
            missing.push_back(name);
    return missing;
}

bool ResultsDatabase::migrate(std::vector<QString>& added, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    // added first lists the columns to add, then gains the live tables that were missing, for the
    // caller to report.
    added = missingColumns();
    if (!db.transaction()) {
        error = failure(db.lastError());
        return false;
    }
    QSqlQuery query(db);
    if (target_.isPostgres())
        query.exec("SET client_min_messages TO WARNING"); // no notice for each table that is there already
    // Column additions come first, then the indexes on them, then the live tables and their
    // indexes. All run in one transaction, so a failing statement rolls everything back.
    std::vector<QString> statements;
    for (const QString& name : added)
        statements.push_back("ALTER TABLE zarvex_runs ADD COLUMN " + name + " TEXT");
    for (const char* statement : kVersion2Indexes)
        statements.emplace_back(statement);
    for (const QString& table : missingLiveTables(db))
        added.push_back(table);
    for (const QString& statement : liveTableStatements())
        statements.push_back(statement);
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            error = "cannot change the results tables (their owner can): " + failure(query.lastError());
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        error = failure(db.lastError());
        db.rollback();
        return false;
    }
    schemaVersion_ = kResultsSchemaVersion;
    return true;
}

bool ResultsDatabase::createSchema(std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    db.transaction();
    QSqlQuery query(db);
    std::vector<QString> statements(std::begin(kCreateStatements), std::end(kCreateStatements));
    for (const QString& statement : liveTableStatements())
        statements.push_back(statement);
    for (const QString& statement : statements) {
        if (!query.exec(statement)) {
            error = "cannot make the results tables: " + failure(query.lastError());
            db.rollback();
            return false;
        }
    }
    query.prepare("INSERT INTO zarvex_schema (version) VALUES (:version)");
    query.bindValue(":version", kResultsWriterVersion);
    if (!exec(query, error) || !db.commit()) {
        // error is empty when exec succeeded and only commit failed; the database's own error is
        // used then.
        error = "cannot make the results tables: " + (error.empty() ? failure(db.lastError()) : error);
        db.rollback();
        return false;
    }
    return true;
}

bool ResultsDatabase::insert(const RunRow& row, bool& added, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        error = failure(db.lastError());
        return false;
    }
    const Columns columns = runColumns(row, schemaVersion_);
    QSqlQuery run(db);
    // ON CONFLICT DO NOTHING turns a repeated run id into a no-op. numRowsAffected is then 0,
    // added is false and no loads are written, so importing the same run twice stores it once.
    run.prepare(QString("INSERT INTO zarvex_runs (%1) VALUES (%2) ON CONFLICT (run_id) DO NOTHING")
                    .arg(columnList(columns), columnList(columns, ":")));
    for (const auto& [name, v] : columns)
        run.bindValue(":" + name, v);
    if (!exec(run, error)) {
        db.rollback();
        return false;
    }
    added = run.numRowsAffected() > 0;
    QSqlQuery load(db);
    const Columns loadNames = loadColumns({});
    load.prepare(QString("INSERT INTO zarvex_loads (run_id, seq, %1) VALUES (:run_id, :seq, %2)")
                     .arg(columnList(loadNames), columnList(loadNames, ":")));
    for (std::size_t i = 0; added && i < row.loads.size(); ++i) {
        load.bindValue(":run_id", value(row.runId));
        // seq counts from 1 in the order of row.loads and, with run_id, forms the primary key of
        // zarvex_loads.
        load.bindValue(":seq", int(i + 1));
        for (const auto& [name, v] : loadColumns(row.loads[i]))
            load.bindValue(":" + name, v);
        if (!exec(load, error)) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        error = failure(db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

std::optional<std::vector<RunRow>> ResultsDatabase::select(const RunFilter& filter, std::string& error) {
    // A version 1 database has no unit_id or bundle_label column, so a filter on either is refused
    // before any SQL runs.
    if (schemaVersion_ < 2 && (filter.unitId || filter.label)) {
        error = std::string("this database has schema version 1, without unit ids and bundle labels; ") +
                "its owner adds them with: zarvex results migrate --results " + target_.text;
        return std::nullopt;
    }
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery runs(db);
    runs.setForwardOnly(true);
    // Runs come oldest first, with ties broken by run_id. Under version 1, only the version 1
    // columns are selected.
    runs.prepare(QString("SELECT %1 FROM zarvex_runs r%2 ORDER BY started_at, run_id")
                     .arg(columnList(runColumns({}, schemaVersion_)), whereClause(filter, "r")));
    bindFilter(runs, filter);
    if (!exec(runs, error))
        return std::nullopt;
    std::vector<RunRow> rows;
    // Maps each run id to its index in rows, so every load finds its run with one lookup.
    std::map<std::string, std::size_t> byId;
    while (runs.next()) {
        rows.push_back(runOf(runs));
        byId[rows.back().runId] = rows.size() - 1;
    }
    QSqlQuery loads(db);
    loads.setForwardOnly(true);
    // The same filter through the join keeps loads to the selected runs; a load whose run id is
    // not in byId is skipped below.
    loads.prepare(QString("SELECT l.run_id, l.file, l.sha256, l.size, l.checksum, l.bytes_sent, l.result"
                          " FROM zarvex_loads l JOIN zarvex_runs r ON r.run_id = l.run_id%1"
                          " ORDER BY l.run_id, l.seq")
                      .arg(whereClause(filter, "r")));
    bindFilter(loads, filter);
    if (!exec(loads, error))
        return std::nullopt;
    while (loads.next()) {
        const auto at = byId.find(text(loads.value(0)));
        if (at != byId.end())
            rows[at->second].loads.push_back(loadOf(loads));
    }
    return rows;
}

std::string oldSchemaNote(const ResultsDatabase& db) {
    // The set lives for the whole process and is keyed by target text, so each database's note
    // comes back once. Later calls, and databases at version 2, get an empty string.
    static std::set<std::string> said;
    if (db.schemaVersion() >= 2 || !said.insert(db.target().text).second)
        return {};
    return db.target().text +
           " has schema version 1: the unit id and the bundle's sha256 and label are not recorded; "
           "its owner adds their columns with: zarvex results migrate --results " +
           db.target().text;
}

} // namespace zarvex
