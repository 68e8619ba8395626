#pragma once
// The connection of the pool tables' users to a results database: opened on demand,
// opened again once when the server went away (a restart), and transactions that lock
// for writing from their start (SQLite's "BEGIN IMMEDIATE" issued as SQL, since Qt's
// transaction() issues a plain BEGIN, which would let two takers read the same free
// value and then fail on the upgrade of their locks).

#include "app/record/results_target.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

class PoolConnection {
public:
    // How durable a commit must be. A take is on disk before its value is handed out (a
    // server or machine that fails afterwards must not hand it out again); a settle may
    // trail: lost, it leaves the value taken, which is safe, and the next take's commit
    // writes it down with its own.
    enum class Commit { Durable, Trailing };

    // `commits`: those of the statements run outside a transaction (PostgreSQL's session
    // setting; in SQLite each transaction says its own).
    explicit PoolConnection(ResultsTarget target, Commit commits = Commit::Durable);
    ~PoolConnection();
    PoolConnection(const PoolConnection&) = delete;
    PoolConnection& operator=(const PoolConnection&) = delete;

    // Connects. `create` false: an SQLite file that is not there is an error, not a new
    // database.
    bool open(std::string& error, bool create = false);
    void close();
    bool isOpen() const;
    // Whether the server still answers: after a failed statement, whether the connection
    // was lost (then reopen() may help) or the statement refused.
    bool answers();
    bool reopen(std::string& error);

    bool begin(std::string& error, Commit commit = Commit::Durable);
    bool commit(std::string& error);
    void rollback();

    // Prepares `sql`, binds `values` to its ? in order and runs it; false with `error`.
    bool run(QSqlQuery& query, const QString& sql, const std::vector<QVariant>& values, std::string& error);
    QSqlQuery query() const;
    // Runs `sql` as a statement prepared once for this connection (in PostgreSQL a prepared
    // statement is three round trips the first time and one after); the query with its
    // rows, which the caller finishes, or null with `error`.
    QSqlQuery* runPrepared(const QString& sql, const std::vector<QVariant>& values, std::string& error);

    QSqlDatabase db() const;
    bool postgres() const { return target_.isPostgres(); }
    const ResultsTarget& target() const { return target_; }
    // SQL for the database's clock as the records write times (UTC, milliseconds, Z).
    QString now() const;

private:
    void useSqliteSync(Commit commit);

    ResultsTarget target_;
    Commit commits_;
    QString name_;
    std::optional<Commit> sqliteSync_; // the synchronous setting of the SQLite connection
    std::map<QString, std::unique_ptr<QSqlQuery>> prepared_;
};

// A null text for a bound value.
QVariant nullText();

} // namespace zarvex
