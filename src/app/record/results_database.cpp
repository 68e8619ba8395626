/*
 * Implements ResultsDatabase on a named Qt SQL connection, made unique for each object with a UUID
 * so that several can be open at once. open() connects, turns on WAL for SQLite, and
 * ensureSchema() makes the tables when they are absent, refuses a newer schema version and reads
 * the SchemaFacts that decide which columns are written and read. Writes go through insertAll,
 * which drops repeated run ids and hands the rest to a BatchInsert inside one transaction; that
 * inserter is built lazily and dropped whenever the connection or the tables change. Reads check
 * the schema version their filter needs, then prepare a statement from it and stream the rows.
 */
#include "app/record/results_database.h"

#include "app/record/batch_insert.h"
#include "app/record/database_connection.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <set>

namespace zarvex {

namespace {

QVariant value(const std::string& text) {
    return QString::fromStdString(text);
}

QVariant value(const std::optional<std::string>& text) {
    // A missing optional becomes a null of string type, so the bound value writes SQL NULL rather
    // than empty text.
    return text ? value(*text) : QVariant(QMetaType(QMetaType::QString));
}

std::string text(const QVariant& v) {
    return v.toString().toStdString();
}

// The reverse of value(): a SQL NULL reads back as nullopt, not as an empty string.
std::optional<std::string> textOrNull(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    return text(v);
}

std::string failure(const QSqlError& error) {
    const QString text = error.text().simplified(); // libpq's messages span lines
    return text.isEmpty() ? "unknown database error" : text.toStdString();
}

bool exec(QSqlQuery& query, std::string& error) {
    if (query.exec())
        return true;
    error = failure(query.lastError());
    return false;
}

bool prepare(QSqlQuery& query, const Statement& statement, std::string& error) {
    // Forward-only lets the driver drop each row once it is read, so a long listing is not held
    // whole. This helper also binds every value and executes the query.
    query.setForwardOnly(true);
    if (!query.prepare(statement.sql)) {
        error = failure(query.lastError());
        return false;
    }
    for (const auto& [name, v] : statement.values)
        query.bindValue(name, v);
    return exec(query, error);
}

// The run's columns as `zarvex results` reads them back; a column the tables lack is null.
RunRow runOf(const QSqlQuery& q, const QStringList& names) {
    // Columns are found by name because `names` holds only the columns the tables have; a field
    // missing from them reads as a null string, so text() gives empty and textOrNull gives
    // nullopt.
    const auto at = [&](const char* name) {
        const qsizetype index = names.indexOf(name);
        return index >= 0 ? q.value(int(index)) : QVariant(QMetaType(QMetaType::QString));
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
    row.errorCode = textOrNull(at("error_code"));
    row.waits = textOrNull(at("waits"));
    row.runFolder = textOrNull(at("run_folder"));
    row.record = textOrNull(at("record"));
    return row;
}

// The load at `first` onwards; nullopt for the null columns of a run without loads.
std::optional<LoadRow> loadOf(const QSqlQuery& q, int first, bool withVersion) {
    // The load's columns follow the run's, with seq first; a null seq marks a run that has no
    // loads. file is at first+1 and so on, up to version at first+7.
    if (q.value(first).isNull())
        return std::nullopt;
    LoadRow load;
    load.file = text(q.value(first + 1));
    load.sha256 = textOrNull(q.value(first + 2));
    load.size = q.value(first + 3).toLongLong();
    load.checksum = textOrNull(q.value(first + 4));
    load.bytesSent = q.value(first + 5).toLongLong();
    load.result = text(q.value(first + 6));
    if (withVersion)
        load.version = textOrNull(q.value(first + 7));
    return load;
}

// In WAL mode readers (zarvex results, an import) never wait for a writer (a station) and a
// writer waits for no reader. The mode stays with the file; a file another program keeps
// in its old mode still works, within the busy time-out.
void useWriteAheadLog(const QSqlDatabase& db) {
    QSqlQuery query(db);
    // The outcome is not checked: a file that stays in another journal mode still works.
    query.exec("PRAGMA journal_mode=WAL");
}

std::string versionProblem(int have, int need, const std::string& target) {
    return "this database has schema version " + std::to_string(have) + ", and the filter needs version " +
           std::to_string(need) + "; its owner brings it there with: zarvex results migrate --results " +
           target;
}

} // namespace

// An ISO time with an offset is moved to UTC and written with milliseconds and Z; a text that does
// not parse comes back unchanged.
std::string storedTime(const std::string& given) {
    const QDateTime time = QDateTime::fromString(QString::fromStdString(given), Qt::ISODateWithMs);
    if (!time.isValid())
        return given;
    return time.toUTC().toString("yyyy-MM-ddTHH:mm:ss.zzzZ").toStdString();
}

Columns listedRunColumns(const RunRow& row) {
    return {{"run_id", value(row.runId)},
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
            {"error", value(row.error)},
            {"unit_id", value(row.unitId)},
            {"bundle_sha256", value(row.bundleSha256)},
            {"bundle_label", value(row.bundleLabel)}};
}

Columns runColumns(const RunRow& row) {
    // Only the two times are normalized. The extra columns are appended after those of schema
    // version 2, keeping the tables' order.
    RunRow stored = row;
    stored.startedAt = storedTime(row.startedAt);
    stored.endedAt = storedTime(row.endedAt);
    Columns columns = listedRunColumns(stored);
    columns.emplace_back("error_code", value(row.errorCode));
    columns.emplace_back("waits", value(row.waits));
    columns.emplace_back("record", value(row.record));
    columns.emplace_back("run_folder", value(row.runFolder));
    return columns;
}

Columns listedLoadColumns(const LoadRow& load) {
    return {{"file", value(load.file)},
            {"sha256", value(load.sha256)},
            {"size", qint64(load.size)},
            {"checksum", value(load.checksum)},
            {"bytes_sent", qint64(load.bytesSent)},
            {"result", value(load.result)}};
}

Columns loadColumns(const LoadRow& load) {
    Columns columns = listedLoadColumns(load);
    columns.emplace_back("version", value(load.version));
    return columns;
}

ResultsDatabase::ResultsDatabase(ResultsTarget target)
    : target_(std::move(target)), connection_("zarvex-results-" + QUuid::createUuid().toString()) {}

ResultsDatabase::~ResultsDatabase() {
    close();
}

void ResultsDatabase::close() {
    inserter_.reset(); // its statements belong to the connection
    closeConnection(connection_);
}

QSqlDatabase ResultsDatabase::connection() const {
    return QSqlDatabase::database(connection_, false);
}

bool ResultsDatabase::open(std::string& error, bool create) {
    // Closing first means a reopen after a lost connection starts from a fresh connection and
    // inserter.
    close();
    const bool postgres = target_.isPostgres();
    // Only an SQLite target has a file to check for; a PostgreSQL target goes straight to
    // connecting.
    if (!postgres && !create && !QFileInfo::exists(QString::fromStdString(target_.path))) {
        error = target_.path + ": there is no results database here";
        return false;
    }
    if (!openConnection(target_, connection_, error))
        return false;
    if (!postgres)
        useWriteAheadLog(connection());
    return ensureSchema(error);
}

bool ResultsDatabase::ensureSchema(std::string& error) {
    QSqlDatabase db = connection();
    // A failed createSchema is forgiven when the tables exist on a second look, and its error is
    // cleared.
    if (!db.tables().contains("zarvex_schema") && !createSchema(db, error)) {
        // Another station may have made the tables at the same moment.
        if (!connection().tables().contains("zarvex_schema"))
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
    // A newer schema is refused, because its columns and rules are unknown to this program.
    if (version > kResultsSchemaVersion) {
        error = "the results database has schema version " + std::to_string(version) +
                "; this zarvex knows version " + std::to_string(kResultsSchemaVersion) + " and older";
        return false;
    }
    facts_ = SchemaFacts::read(db);
    // std::max keeps schemaVersion_ at 1 or more even when the facts report less.
    schemaVersion_ = std::max(1, facts_.version());
    // Dropping the inserter makes the next write build its statements from the facts just read.
    inserter_.reset();
    return true;
}

bool ResultsDatabase::migrate(SchemaChange& change, std::string& error) {
    QSqlDatabase db = connection();
    if (!migrateSchema(db, change, error))
        return false;
    inserter_.reset(); // the tables may have new columns
    facts_ = SchemaFacts::read(db);
    schemaVersion_ = std::max(1, facts_.version());
    return true;
}

bool ResultsDatabase::insert(const RunRow& row, bool& added, std::string& error) {
    int count = 0;
    // A single run takes the same batch path, so added is true only when its id was new.
    const bool done = insertAll({row}, count, error);
    added = count > 0;
    return done;
}

bool ResultsDatabase::insertAll(const std::vector<RunRow>& rows, int& added, std::string& error,
                                std::vector<bool>* fresh) {
    added = 0;
    QSqlDatabase db = connection();
    if (!db.isOpen()) {
        error = "the connection is closed";
        return false;
    }
    // A run given twice is written once, the first time; the second counts as there already.
    std::vector<const RunRow*> unique;
    // The first row with a given id wins; later rows with that id are left out of the insert.
    std::set<std::string> ids;
    for (const RunRow& row : rows)
        if (ids.insert(row.runId).second)
            unique.push_back(&row);
    if (!inserter_)
        inserter_ = std::make_unique<BatchInsert>(db, target_.isPostgres(), facts_);
    // The whole batch runs in one transaction: a failed insert or commit rolls back, so nothing of
    // it stays.
    if (!db.transaction()) {
        error = failure(db.lastError());
        return false;
    }
    std::set<std::string> written;
    if (!inserter_->insert(unique, written, error)) {
        db.rollback();
        return false;
    }
    if (!db.commit()) {
        error = failure(db.lastError());
        db.rollback();
        return false;
    }
    std::vector<bool> marks;
    // written holds the ids that were new, and erase lets only the first row of a repeated id
    // count. For example, rows a, a, b, all new, give marks true, false, true and added 2.
    for (const RunRow& row : rows)
        marks.push_back(written.erase(row.runId) > 0);
    added = int(std::count(marks.begin(), marks.end(), true));
    if (fresh)
        *fresh = std::move(marks);
    return true;
}

bool ResultsDatabase::answers() {
    if (!connection().isOpen())
        return false;
    QSqlQuery query(connection());
    // A returned row shows the server still answers on this connection.
    return query.exec("SELECT 1") && query.next();
}

bool ResultsDatabase::checkFilter(const RunFilter& filter, std::string& error) const {
    // The filter's fields decide the lowest schema version that can answer it.
    const int need = versionNeeded(filter);
    if (schemaVersion_ >= need)
        return true;
    error = versionProblem(schemaVersion_, need, target_.text);
    return false;
}

bool ResultsDatabase::forEachRun(const RunFilter& filter, const RunOrder& order,
                                 const std::function<bool(const RunRow&)>& take, std::string& error) {
    if (!checkFilter(filter, error))
        return false;
    QStringList names;
    // runColumns of an empty row serves only for the column names in table order; each is kept
    // when the table has it, and record only when the order asks for it.
    for (const auto& column : runColumns({}))
        if (facts_.hasColumn("zarvex_runs", column.first) && (order.withRecord || column.first != "record"))
            names << column.first;
    const bool withVersion = facts_.hasColumn("zarvex_loads", "version");
    QStringList loadNames = {"seq", "file", "sha256", "size", "checksum", "bytes_sent", "result"};
    if (withVersion)
        loadNames << "version";
    QSqlQuery query(connection());
    if (!prepare(query, runsStatement(filter, order, names, loadNames), error))
        return false;
    std::optional<RunRow> run;
    while (query.next()) {
        // Column 0 is run_id, the first of runColumns; rows of one run are expected to come
        // together, and a run is handed over when the id changes.
        const std::string id = text(query.value(0));
        if (run && run->runId != id) {
            // take returning false ends the listing without an error; the run whose row was just
            // read is not built.
            if (!take(*run))
                return true;
            run.reset();
        }
        if (!run)
            run = runOf(query, names);
        if (auto load = loadOf(query, int(names.size()), withVersion))
            run->loads.push_back(std::move(*load));
    }
    // A driver error mid-stream is reported even after some runs have already been handed over.
    if (query.lastError().isValid()) {
        error = failure(query.lastError());
        return false;
    }
    if (run)
        take(*run);
    return true;
}

std::optional<std::vector<RunRow>> ResultsDatabase::select(const RunFilter& filter, std::string& error) {
    std::vector<RunRow> rows;
    if (!forEachRun(
            filter, {},
            [&](const RunRow& row) {
                rows.push_back(row);
                return true;
            },
            error))
        return std::nullopt;
    return rows;
}

std::optional<std::vector<SummaryRow>> ResultsDatabase::summary(const RunFilter& filter, SummaryBy by,
                                                                std::string& error) {
    if (!checkFilter(filter, error))
        return std::nullopt;
    // Summaries need schema version 2 or higher; from version 5 on they count from the first runs.
    if (schemaVersion_ < 2) {
        error = versionProblem(schemaVersion_, 2, target_.text);
        return std::nullopt;
    }
    QSqlQuery query(connection());
    const SummarySource source = schemaVersion_ >= 5 ? SummarySource::FirstRuns : SummarySource::Runs;
    if (!prepare(query, summaryStatement(filter, by, source), error))
        return std::nullopt;
    std::vector<SummaryRow> rows;
    while (query.next())
        rows.push_back({text(query.value(0)), query.value(1).toLongLong(), query.value(2).toLongLong(),
                        query.value(3).toLongLong()});
    return rows;
}

std::optional<std::vector<FailureRow>> ResultsDatabase::failures(const RunFilter& filter,
                                                                 std::string& error) {
    if (!checkFilter(filter, error))
        return std::nullopt;
    // Failure counts need schema version 3 or higher.
    if (schemaVersion_ < 3) {
        error = versionProblem(schemaVersion_, 3, target_.text);
        return std::nullopt;
    }
    QSqlQuery query(connection());
    if (!prepare(query, failuresStatement(filter), error))
        return std::nullopt;
    std::vector<FailureRow> rows;
    while (query.next())
        rows.push_back({text(query.value(0)), query.value(1).toLongLong(), query.value(2).toLongLong()});
    return rows;
}

std::string oldSchemaNote(const ResultsDatabase& db) {
    // said is static, so each target's note is given once for the whole program, across every
    // ResultsDatabase for it; a target is marked only when it lacks columns.
    static std::set<std::string> said;
    const std::vector<QString> missing = db.missingColumns();
    if (missing.empty() || !said.insert(db.target().text).second)
        return {};
    QStringList names;
    for (const QString& name : missing)
        names << name;
    return db.target().text + " has schema version " + std::to_string(db.schemaVersion()) + ": " +
           names.join(", ").toStdString() +
           " are not recorded; its owner adds them with: zarvex results migrate --results " +
           db.target().text;
}

} // namespace zarvex
