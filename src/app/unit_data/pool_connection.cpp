#include "app/unit_data/pool_connection.h"

#include "app/record/database_connection.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUuid>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace zarvex {

namespace {

// Takers of one SQLite file wait for its write lock. SQLite's own busy handler sleeps up to
// 100 ms at a time, so the lock stood free most of the time that eight takers waited; this
// one looks again every quarter millisecond at first, up to 2 ms apart, for 10 s in all.
constexpr std::chrono::microseconds kFirstLockPause{250};
constexpr std::chrono::microseconds kLongestLockPause{2000};
constexpr std::chrono::seconds kLockPatience{10};

int waitForLock(void*, int tries) {
    using namespace std::chrono;
    const microseconds pause = std::min(kLongestLockPause, kFirstLockPause * (1 + tries / 8));
    // The time waited so far, within a pause of each try's.
    if (pause * tries > duration_cast<microseconds>(kLockPatience))
        return 0;
    std::this_thread::sleep_for(pause);
    return 1;
}

void waitBrieflyForLocks(const QSqlDatabase& db) {
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    if (auto* sqlite = *static_cast<sqlite3* const*>(handle.constData()))
        sqlite3_busy_handler(sqlite, waitForLock, nullptr);
}

} // namespace

PoolConnection::PoolConnection(ResultsTarget target, Commit commits)
    : target_(std::move(target)), commits_(commits), name_("zarvex-pools-" + QUuid::createUuid().toString()) {
}

PoolConnection::~PoolConnection() {
    close();
}

bool PoolConnection::open(std::string& error, bool create) {
    close();
    if (!postgres() && !create && !QFileInfo::exists(QString::fromStdString(target_.path))) {
        error = target_.path + ": there is no results database here";
        return false;
    }
    if (!openConnection(target_, name_, error))
        return false;
    if (postgres() && commits_ == Commit::Trailing) {
        QSqlQuery session(db());
        if (!session.exec("SET synchronous_commit TO off")) {
            error = sqlFailure(session.lastError().text());
            close();
            return false;
        }
    }
    if (!postgres()) {
        // Readers (pool status, the board) never wait for a taker, nor a taker for them.
        QSqlQuery(db()).exec("PRAGMA journal_mode=WAL");
        waitBrieflyForLocks(db());
        sqliteSync_.reset();
    }
    return true;
}

void PoolConnection::close() {
    prepared_.clear(); // its statements belong to the connection
    closeConnection(name_);
}

QSqlQuery* PoolConnection::runPrepared(const QString& sql, const std::vector<QVariant>& values,
                                       std::string& error) {
    std::unique_ptr<QSqlQuery>& query = prepared_[sql];
    if (!query) {
        auto made = std::make_unique<QSqlQuery>(db());
        made->setForwardOnly(true);
        if (!made->prepare(sql)) {
            error = sqlFailure(made->lastError().text());
            prepared_.erase(sql);
            return nullptr;
        }
        query = std::move(made);
    }
    query->finish();
    for (int i = 0; i < int(values.size()); ++i)
        query->bindValue(i, values[std::size_t(i)]);
    if (query->exec())
        return query.get();
    error = sqlFailure(query->lastError().text());
    return nullptr;
}

bool PoolConnection::isOpen() const {
    return QSqlDatabase::contains(name_) && db().isOpen();
}

bool PoolConnection::answers() {
    if (!isOpen())
        return false;
    QSqlQuery probe(db());
    return probe.exec("SELECT 1") && probe.next();
}

bool PoolConnection::reopen(std::string& error) {
    return open(error, false);
}

QSqlDatabase PoolConnection::db() const {
    return QSqlDatabase::database(name_, false);
}

QSqlQuery PoolConnection::query() const {
    QSqlQuery q(db());
    q.setForwardOnly(true);
    return q;
}

bool PoolConnection::run(QSqlQuery& query, const QString& sql, const std::vector<QVariant>& values,
                         std::string& error) {
    query.setForwardOnly(true);
    // A statement without values runs as it stands: PostgreSQL prepares no LOCK or DDL.
    if (values.empty()) {
        if (query.exec(sql))
            return true;
        error = sqlFailure(query.lastError().text());
        return false;
    }
    if (!query.prepare(sql)) {
        error = sqlFailure(query.lastError().text());
        return false;
    }
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (query.exec())
        return true;
    error = sqlFailure(query.lastError().text());
    return false;
}

bool PoolConnection::begin(std::string& error, Commit commit) {
    if (!postgres())
        useSqliteSync(commit);
    QSqlQuery q(db());
    if (!q.exec(postgres() ? "BEGIN" : "BEGIN IMMEDIATE")) {
        error = sqlFailure(q.lastError().text());
        return false;
    }
    if (postgres() && commit == Commit::Trailing && !q.exec("SET LOCAL synchronous_commit TO OFF")) {
        error = sqlFailure(q.lastError().text());
        rollback();
        return false;
    }
    return true;
}

// In WAL mode, NORMAL commits without waiting for the disk; FULL waits, for this commit and
// every one before it in the log.
void PoolConnection::useSqliteSync(Commit commit) {
    if (sqliteSync_ == commit)
        return;
    if (QSqlQuery(db()).exec(commit == Commit::Durable ? "PRAGMA synchronous=FULL"
                                                       : "PRAGMA synchronous=NORMAL"))
        sqliteSync_ = commit;
}

bool PoolConnection::commit(std::string& error) {
    QSqlQuery q(db());
    if (q.exec("COMMIT"))
        return true;
    error = sqlFailure(q.lastError().text());
    rollback();
    return false;
}

void PoolConnection::rollback() {
    QSqlQuery(db()).exec("ROLLBACK");
}

QString PoolConnection::now() const {
    return databaseUtcText(postgres());
}

QVariant nullText() {
    return QVariant(QMetaType(QMetaType::QString));
}

} // namespace zarvex
