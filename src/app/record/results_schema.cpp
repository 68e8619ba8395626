/*
 * Keeps the results database schema as an ordered list of versioned steps, and brings a SQLite or
 * PostgreSQL database up to date by making only what it lacks. SchemaFacts::read takes a snapshot
 * of the catalogue (tables, columns, indexes, triggers, functions) as lists of names. version()
 * checks the steps against that snapshot in order, and apply() uses it to pick which tables,
 * columns and other objects to create, reading it again between phases. createSchema and
 * migrateSchema both run apply in one transaction that rolls back on failure; createSchema also
 * writes the writer version into zarvex_schema. The last step comes from firstRunsStep().
 */
#include "app/record/results_schema.h"

#include "app/record/first_runs.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace zarvex {

namespace {

using Kind = SchemaObject::Kind;

// The runs are asked for by time (the newest, a range), by unit, station, script or bundle,
// result and error code, each within a time range: every such question has its index.
const std::vector<SchemaStep>& steps() {
    // Built once. The versions ascend, and version() and apply() rely on that order. A NewColumn
    // names the SQLite type before the PostgreSQL one, so record is TEXT in SQLite and JSONB in
    // PostgreSQL. Step 1's zarvex_runs lacks the later columns, so a new database gets them from
    // the later steps' ALTER TABLE.
    static const std::vector<SchemaStep> kSteps = {
        {1,
         {{Kind::Table, "zarvex_schema",
           "CREATE TABLE IF NOT EXISTS zarvex_schema (version INTEGER NOT NULL)"},
          {Kind::Table, "zarvex_runs",
           "CREATE TABLE IF NOT EXISTS zarvex_runs (run_id TEXT PRIMARY KEY, station TEXT NOT NULL,"
           " slot TEXT, port TEXT, device TEXT, serial TEXT, started_at TEXT NOT NULL, ended_at TEXT,"
           " duration_s DOUBLE PRECISION, script_path TEXT, script_sha256 TEXT, last_reply TEXT,"
           " result TEXT NOT NULL, exit_code INTEGER NOT NULL, error TEXT)"},
          {Kind::Table, "zarvex_loads",
           "CREATE TABLE IF NOT EXISTS zarvex_loads (run_id TEXT NOT NULL REFERENCES zarvex_runs (run_id),"
           " seq INTEGER NOT NULL, file TEXT, sha256 TEXT, size BIGINT, checksum TEXT, bytes_sent BIGINT,"
           " result TEXT, PRIMARY KEY (run_id, seq))"},
          {Kind::Index, "zarvex_runs_started_at",
           "CREATE INDEX IF NOT EXISTS zarvex_runs_started_at ON zarvex_runs (started_at)"},
          {Kind::Index, "zarvex_runs_serial",
           "CREATE INDEX IF NOT EXISTS zarvex_runs_serial ON zarvex_runs (serial)"}},
         {}},
        {2,
         {{Kind::Index, "zarvex_runs_unit_id",
           "CREATE INDEX IF NOT EXISTS zarvex_runs_unit_id ON zarvex_runs (unit_id)"},
          {Kind::Index, "zarvex_runs_bundle_label",
           "CREATE INDEX IF NOT EXISTS zarvex_runs_bundle_label ON zarvex_runs (bundle_label)"}},
         {{"zarvex_runs", "unit_id", "TEXT", "TEXT"},
          {"zarvex_runs", "bundle_sha256", "TEXT", "TEXT"},
          {"zarvex_runs", "bundle_label", "TEXT", "TEXT"}}},
        {3,
         {{Kind::Index, "zarvex_runs_started_run",
           "CREATE INDEX IF NOT EXISTS zarvex_runs_started_run ON zarvex_runs (started_at, run_id)"},
          {Kind::Index, "zarvex_runs_unit_started",
           "CREATE INDEX IF NOT EXISTS zarvex_runs_unit_started ON zarvex_runs (unit_id, started_at)"},
          {Kind::Index, "zarvex_runs_station_started",
           "CREATE INDEX IF NOT EXISTS zarvex_runs_station_started ON zarvex_runs (station, started_at)"},
          {Kind::Index, "zarvex_runs_script_started",
           "CREATE INDEX IF NOT EXISTS zarvex_runs_script_started ON zarvex_runs (script_sha256, "
           "started_at)"},
          {Kind::Index, "zarvex_runs_label_started",
           "CREATE INDEX IF NOT EXISTS zarvex_runs_label_started ON zarvex_runs (bundle_label, started_at)"},
          {Kind::Index, "zarvex_runs_result_started",
           "CREATE INDEX IF NOT EXISTS zarvex_runs_result_started ON zarvex_runs (result, started_at)"},
          {Kind::Index, "zarvex_runs_error_started",
           "CREATE INDEX IF NOT EXISTS zarvex_runs_error_started ON zarvex_runs (error_code, started_at)"}},
         {{"zarvex_runs", "error_code", "TEXT", "TEXT"},
          {"zarvex_runs", "waits", "TEXT", "TEXT"},
          {"zarvex_runs", "record", "TEXT", "JSONB"},
          {"zarvex_runs", "run_folder", "TEXT", "TEXT"},
          {"zarvex_loads", "version", "TEXT", "TEXT"}}},
        // Stations report live: a row per station run, and per slot of it.
        {4,
         {{Kind::Table, "zarvex_stations",
           "CREATE TABLE IF NOT EXISTS zarvex_stations (station TEXT NOT NULL, host TEXT NOT NULL,"
           " pid INTEGER NOT NULL, started_at TEXT NOT NULL, script_path TEXT, script_sha256 TEXT,"
           " bundle_label TEXT, bundle_sha256 TEXT, heartbeat_s DOUBLE PRECISION, ended_at TEXT,"
           " ok INTEGER NOT NULL DEFAULT 0, failed INTEGER NOT NULL DEFAULT 0,"
           " PRIMARY KEY (station, host, pid, started_at))"},
          {Kind::Table, "zarvex_station_slots",
           "CREATE TABLE IF NOT EXISTS zarvex_station_slots (station TEXT NOT NULL, host TEXT NOT NULL,"
           " pid INTEGER NOT NULL, started_at TEXT NOT NULL, slot TEXT NOT NULL, position INTEGER NOT NULL,"
           " phase TEXT, unit_id TEXT, progress DOUBLE PRECISION, run_id TEXT, error_code TEXT,"
           " PRIMARY KEY (station, host, pid, started_at, slot))"},
          {Kind::Index, "zarvex_stations_latest",
           "CREATE INDEX IF NOT EXISTS zarvex_stations_latest ON zarvex_stations (station, started_at)"}},
         {}},
        firstRunsStep(),
    };
    return kSteps;
}

std::string failure(const QSqlError& error) {
    // simplified() folds line breaks and runs of spaces so the message fits on one line; an empty
    // text gets a fixed message instead.
    const QString text = error.text().simplified();
    return text.isEmpty() ? "unknown database error" : text.toStdString();
}

bool isPostgres(const QSqlDatabase& db) {
    // QPSQL is Qt's PostgreSQL driver; every other driver is treated as SQLite here.
    return db.driverName() == "QPSQL";
}

// Indexes, triggers and (PostgreSQL) functions of the current schema.
QStringList objectNames(const QSqlDatabase& db) {
    // PostgreSQL needs three catalogue queries, each limited to the current schema, with internal
    // triggers left out. SQLite lists its indexes and triggers in sqlite_master, and tables come
    // from SchemaFacts::read.
    const QStringList queries =
        isPostgres(db)
            ? QStringList{"SELECT indexname FROM pg_indexes WHERE schemaname = current_schema()",
                          "SELECT t.tgname FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid"
                          " JOIN pg_namespace n ON n.oid = c.relnamespace"
                          " WHERE NOT t.tgisinternal AND n.nspname = current_schema()",
                          "SELECT p.proname FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace"
                          " WHERE n.nspname = current_schema()"}
            : QStringList{"SELECT name FROM sqlite_master WHERE type IN ('index', 'trigger')"};
    QStringList names;
    for (const QString& sql : queries) {
        QSqlQuery query(db);
        query.exec(sql);
        while (query.next())
            names << query.value(0).toString();
    }
    return names;
}

// The statement of `object` for this database; empty when it has none here.
QString statementFor(const QSqlDatabase& db, const SchemaObject& object) {
    // postgresSql overrides sql only on PostgreSQL. With neither, the object is empty here and
    // apply skips it, as for a Function given only postgresSql under SQLite.
    const char* sql = isPostgres(db) && object.postgresSql ? object.postgresSql : object.sql;
    if (!sql)
        return {};
    QString text = sql;
    // {schema} becomes the quoted current schema, or public when the query gives no row.
    if (isPostgres(db) && text.contains("{schema}")) {
        QSqlQuery query(db);
        query.exec("SELECT quote_ident(current_schema())");
        text.replace("{schema}", query.next() ? query.value(0).toString() : QString("public"));
    }
    return text;
}

// Adds what the steps lack: the tables of a step before its columns, then its functions,
// triggers, fills and indexes in the step's order. A fill runs only for a table made now.
bool apply(QSqlDatabase& db, SchemaChange& change, std::string& error) {
    QSqlQuery query(db);
    // run stores the error, and every caller then returns false at once, which ends apply.
    const auto run = [&](const QString& sql) {
        if (query.exec(sql))
            return true;
        error = failure(query.lastError());
        return false;
    };
    // A Fill runs only for a table this same apply created (its name is in change.objects), so a
    // table that was already there is never refilled.
    const auto madeNow = [&](const char* name) {
        return std::find(change.objects.begin(), change.objects.end(), QString(name)) != change.objects.end();
    };
    for (const SchemaStep& step : steps()) {
        // Read afresh for each step, since earlier steps changed the schema.
        SchemaFacts facts = SchemaFacts::read(db);
        for (const SchemaObject& object : step.objects) {
            if (object.kind != Kind::Table || facts.hasObject(object.name))
                continue;
            // Tables use `sql` as given, not statementFor.
            if (!run(object.sql))
                return false;
            change.objects.emplace_back(object.name);
        }
        // Read again so that the tables made in the first phase, with their columns, are seen.
        facts = SchemaFacts::read(db);
        for (const NewColumn& column : step.columns) {
            if (facts.hasColumn(column.table, column.name))
                continue;
            const char* type = isPostgres(db) ? column.postgresType : column.sqliteType;
            if (!run(QString("ALTER TABLE %1 ADD COLUMN %2 %3").arg(column.table, column.name, type)))
                return false;
            // Recorded as table.column, for example zarvex_runs.unit_id.
            change.columns.push_back(QString("%1.%2").arg(column.table, column.name));
        }
        // The facts read before the columns still serve here, because adding a column creates no
        // object.
        for (const SchemaObject& object : step.objects) {
            const QString sql = statementFor(db, object);
            if (object.kind == Kind::Table || sql.isEmpty())
                continue;
            if (object.kind == Kind::Fill) {
                if (!madeNow(object.name))
                    continue;
                if (!run(sql))
                    return false;
                // The affected row count is recorded as the rows filled; a Fill is not listed
                // among the objects.
                change.filled.emplace_back(object.name, query.numRowsAffected());
                continue;
            }
            // Indexes, triggers and functions that are already present are left as they are.
            if (facts.hasObject(object.name))
                continue;
            if (!run(sql))
                return false;
            change.objects.emplace_back(object.name);
        }
    }
    return true;
}

// The body's own message wins. Only when it has none, as after a failed commit, does the
// database's last error fill it. A rollback follows either failure.
bool inTransaction(QSqlDatabase& db, std::string& error, const std::function<bool()>& body) {
    if (!db.transaction()) {
        error = failure(db.lastError());
        return false;
    }
    if (!body() || !db.commit()) {
        if (error.empty())
            error = failure(db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

} // namespace

const std::vector<SchemaStep>& schemaSteps() {
    // The same static list that the functions here use.
    return steps();
}

SchemaFacts SchemaFacts::read(const QSqlDatabase& db) {
    SchemaFacts facts;
    facts.postgres_ = isPostgres(db);
    if (facts.postgres_) {
        // One catalogue query for every table and column: Qt's record() asks once a table,
        // which cost each command's start over a hundred milliseconds on a busy server.
        QSqlQuery query(db);
        // The LEFT JOIN keeps a table with no columns as one row with a null column. ORDER BY
        // keeps each table's rows together, so the comparison with back() adds each table once.
        // relkind r and p are ordinary and partitioned tables.
        query.exec(
            "SELECT c.relname, a.attname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
            " LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT a.attisdropped"
            " WHERE c.relkind IN ('r', 'p') AND n.nspname = current_schema() ORDER BY c.relname, a.attnum");
        while (query.next()) {
            const QString table = query.value(0).toString();
            if (facts.objects_.empty() || facts.objects_.back() != table)
                facts.objects_.push_back(table);
            if (!query.value(1).isNull())
                facts.columns_.emplace_back(table, query.value(1).toString());
        }
    } else {
        // SQLite: one record() per table.
        for (const QString& table : db.tables()) {
            facts.objects_.push_back(table);
            const QSqlRecord record = db.record(table);
            for (int i = 0; i < record.count(); ++i)
                facts.columns_.emplace_back(table, record.fieldName(i));
        }
    }
    // Index, trigger and function names share the list with the tables, so hasObject answers for
    // all of them.
    for (const QString& name : objectNames(db))
        facts.objects_.push_back(name);
    return facts;
}

bool SchemaFacts::hasColumn(const QString& table, const QString& column) const {
    // A linear search on exact, case-sensitive names.
    return std::find(columns_.begin(), columns_.end(), std::pair(table, column)) != columns_.end();
}

bool SchemaFacts::hasObject(const QString& name) const {
    return std::find(objects_.begin(), objects_.end(), name) != objects_.end();
}

// A table, trigger or function that this database uses: without it a step is not in place.
bool SchemaFacts::needed(const SchemaObject& object) const {
    // Functions count only in PostgreSQL, where triggers call them; indexes and fills never decide
    // the version.
    switch (object.kind) {
    case Kind::Table:
    case Kind::Trigger:
        return true;
    case Kind::Function:
        return postgres_;
    case Kind::Index:
    case Kind::Fill:
        return false;
    }
    return false;
}

// Stops at the first step that is not in place. With steps 1 and 2 complete but step 3's
// error_code column missing, the result is 2, even if step 4's tables exist. An empty database
// gives 0.
int SchemaFacts::version() const {
    int version = 0;
    for (const SchemaStep& step : steps()) {
        for (const SchemaObject& object : step.objects)
            if (needed(object) && !hasObject(object.name))
                return version;
        for (const NewColumn& column : step.columns)
            if (!hasColumn(column.table, column.name))
                return version;
        version = step.version;
    }
    return version;
}

std::vector<QString> missingColumns(const SchemaFacts& facts) {
    // Checks every step, whatever version the database has, in step order.
    std::vector<QString> missing;
    for (const SchemaStep& step : steps())
        for (const NewColumn& column : step.columns)
            if (!facts.hasColumn(column.table, column.name))
                missing.push_back(QString("%1.%2").arg(column.table, column.name));
    return missing;
}

bool createSchema(QSqlDatabase& db, std::string& error) {
    SchemaChange change;
    // The insert runs in the same transaction, so a failure leaves neither the tables nor a
    // version row.
    const bool made = inTransaction(db, error, [&] {
        if (!apply(db, change, error))
            return false;
        QSqlQuery query(db);
        query.prepare("INSERT INTO zarvex_schema (version) VALUES (:version)");
        query.bindValue(":version", kResultsWriterVersion);
        if (query.exec())
            return true;
        error = failure(query.lastError());
        return false;
    });
    if (!made)
        error = "cannot make the results tables: " + error;
    return made;
}

bool migrateSchema(QSqlDatabase& db, SchemaChange& change, std::string& error) {
    // Cleared before the call and again on failure, so a caller never sees changes that a rollback
    // undid.
    change = {};
    const bool done = inTransaction(db, error, [&] { return apply(db, change, error); });
    if (!done) {
        change = {};
        error = "cannot change the results tables (their owner can): " + error;
    }
    return done;
}

} // namespace zarvex
