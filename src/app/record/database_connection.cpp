#include "app/record/database_connection.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <sqlite3.h>

#include <mutex>
#include <map>
#include <memory>

namespace zarvex {

namespace {

constexpr int kSqliteBusyMs = 10000; // another writer of the same file may hold its lock this long
constexpr int kConnectTimeoutS = 5;
constexpr int kSqliteCheckEveryOps = 10000; // virtual machine steps between looks at the clock

using SteadyClock = std::chrono::steady_clock;

// The SQLite statement deadline of each connection: set when a statement may run, looked at
// by SQLite's progress handler. One per sqlite3 handle, whose thread alone touches it.
struct SqliteDeadline {
    std::chrono::milliseconds limit;
    SteadyClock::time_point since = SteadyClock::now();
};

int pastDeadline(void* context) {
    auto* deadline = static_cast<SqliteDeadline*>(context);
    return SteadyClock::now() - deadline->since > deadline->limit ? 1 : 0;
}

std::mutex deadlinesLock;
std::map<QString, std::unique_ptr<SqliteDeadline>> deadlines;

// SQLite has no statement time-out of its own: its progress handler stops a statement that has
// run longer than the limit since the connection's last statement began.
void limitSqliteStatements(const QSqlDatabase& db, const QString& name, std::chrono::milliseconds limit) {
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    auto* sqlite = *static_cast<sqlite3* const*>(handle.constData());
    if (!sqlite)
        return;
    auto deadline = std::make_unique<SqliteDeadline>(SqliteDeadline{limit});
    // Each statement's first step sets the time it began (the trace hook).
    sqlite3_progress_handler(sqlite, kSqliteCheckEveryOps, pastDeadline, deadline.get());
    sqlite3_trace_v2(
        sqlite, SQLITE_TRACE_STMT,
        [](unsigned, void* context, void*, void*) {
            static_cast<SqliteDeadline*>(context)->since = SteadyClock::now();
            return 0;
        },
        deadline.get());
    const std::lock_guard lock(deadlinesLock);
    deadlines[name] = std::move(deadline);
}

} // namespace

std::string sqlFailure(const QString& text) {
    const QString line = text.simplified(); // libpq's messages span lines
    return line.isEmpty() ? "unknown database error" : line.toStdString();
}

bool openConnection(const ResultsTarget& target, const QString& name, std::string& error,
                    const ConnectionLimits& limits) {
    const bool postgres = target.isPostgres();
    QSqlDatabase db = QSqlDatabase::addDatabase(postgres ? "QPSQL" : "QSQLITE", name);
    if (!db.isValid()) {
        error = std::string("the Qt SQL driver for ") + (postgres ? "PostgreSQL" : "SQLite") +
                " is missing (Debian: " + (postgres ? "libqt6sql6-psql" : "libqt6sql6-sqlite") + ")";
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    if (postgres) {
        db.setHostName(QString::fromStdString(target.host));
        if (target.port > 0)
            db.setPort(target.port);
        db.setUserName(QString::fromStdString(target.user));
        db.setDatabaseName(QString::fromStdString(target.database));
        QString options = QString("connect_timeout=%1").arg(kConnectTimeoutS);
        QStringList settings;
        if (limits.statementTimeout.count() > 0)
            settings << QString("-c statement_timeout=%1").arg(limits.statementTimeout.count());
        if (limits.readOnly)
            settings << "-c default_transaction_read_only=on";
        if (!settings.isEmpty())
            options += ";options='" + settings.join(' ') + "'";
        if (!target.connectOptions.empty())
            options += ";" + QString::fromStdString(target.connectOptions);
        db.setConnectOptions(options);
    } else {
        db.setDatabaseName(QString::fromStdString(target.path));
        db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(kSqliteBusyMs) +
                             (limits.readOnly ? ";QSQLITE_OPEN_READONLY" : ""));
    }
    if (!db.open()) {
        error = sqlFailure(db.lastError().text());
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return false;
    }
    if (!postgres) {
        // An insert that fires the first runs' triggers keeps a statement journal: in memory,
        // not a temporary file made and removed for every row (which made writing five times
        // slower).
        QSqlQuery(db).exec("PRAGMA temp_store=MEMORY");
    }
    if (!postgres && limits.statementTimeout.count() > 0)
        limitSqliteStatements(db, name, limits.statementTimeout);
    return true;
}

void closeConnection(const QString& name) {
    if (!QSqlDatabase::contains(name))
        return;
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
    const std::lock_guard lock(deadlinesLock);
    deadlines.erase(name);
}

QString databaseEpochSeconds(bool postgres) {
    return postgres ? "EXTRACT(EPOCH FROM now())" : "((julianday('now') - 2440587.5) * 86400.0)";
}

QString databaseUtcText(bool postgres) {
    return postgres ? R"(to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'))"
                    : "strftime('%Y-%m-%dT%H:%M:%fZ', 'now')";
}

} // namespace zarvex
