#include "app/unit_data/pool_connection.h"

#include "app/record/database_connection.h"

#include <QFileInfo>
#include <QSqlError>
#include <QUuid>

namespace zarvex {

PoolConnection::PoolConnection(ResultsTarget target)
    : target_(std::move(target)), name_("zarvex-pools-" + QUuid::createUuid().toString()) {}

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
    if (!postgres()) {
        // Readers (pool status, the board) never wait for a taker, nor a taker for them.
        QSqlQuery(db()).exec("PRAGMA journal_mode=WAL");
    }
    return true;
}

void PoolConnection::close() {
    closeConnection(name_);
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

bool PoolConnection::begin(std::string& error) {
    QSqlQuery q(db());
    if (q.exec(postgres() ? "BEGIN" : "BEGIN IMMEDIATE"))
        return true;
    error = sqlFailure(q.lastError().text());
    return false;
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
