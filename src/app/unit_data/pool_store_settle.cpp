/*
 * Settles a run's values: settle() frees those it did not send, settleSent() leaves them taken.
 * settleRun picks the connection through settling(), runs settleOnce, and after a loss reopens
 * once and runs it again. In SQLite settleOnce runs up to three statements in one transaction
 * whose commit trails; in PostgreSQL settleInOneStatement joins them into one statement on
 * trailing_. readPoolLevels counts each pool's values per state for the board, and levels() calls
 * it on the take connection.
 */
#include "app/unit_data/pool_store.h"

#include <QStringList>

namespace zarvex {

namespace {

// placeholders(3) gives "?, ?, ?" and placeholders(0) an empty text; callers add the IN clause
// only when pools were sent.
QString placeholders(std::size_t count) {
    QStringList marks;
    for (std::size_t i = 0; i < count; ++i)
        marks << "?";
    return marks.join(", ");
}

// Clears every holder column, so the run's (pool, run_id) index entry goes and the row can be
// taken again.
constexpr const char* kFreed = "state = 'free', run_id = NULL, station = NULL, slot = NULL, taken_at = NULL,"
                               " settled_at = NULL";

} // namespace

std::optional<Failure> PoolStore::settle(const QString& runId, const std::vector<std::string>& sentPools) {
    return settleRun(runId, sentPools, true);
}

std::optional<Failure> PoolStore::settleSent(const QString& runId,
                                             const std::vector<std::string>& sentPools) {
    return settleRun(runId, sentPools, false);
}

PoolConnection& PoolStore::settling() {
    return connection_.postgres() ? trailing_ : connection_;
}

std::optional<Failure> PoolStore::settleRun(const QString& runId, const std::vector<std::string>& sentPools,
                                            bool freeTheRest) {
    std::string error;
    // Chosen once: the same connection is reopened and named in the failure.
    PoolConnection& connection = settling();
    Outcome outcome = Outcome::Lost;
    if (connection.isOpen() || connection.reopen(error))
        outcome = settleOnce(runId, sentPools, freeTheRest, error);
    // Settling twice changes nothing: only values still taken by the run move.
    if (outcome == Outcome::Lost && connection.reopen(error))
        outcome = settleOnce(runId, sentPools, freeTheRest, error);
    if (outcome == Outcome::Done)
        return std::nullopt;
    return Failure{ErrorCode::PoolUnavailable, "cannot settle the unit-data values of run " +
                                                   runId.toStdString() + " in " + connection.target().text +
                                                   ": " + error};
}

// PostgreSQL: one statement on the connection whose commits trail. SQLite: a transaction.
PoolStore::Outcome PoolStore::settleOnce(const QString& runId, const std::vector<std::string>& sentPools,
                                         bool freeTheRest, std::string& error) {
    if (connection_.postgres())
        return settleInOneStatement(runId, sentPools, freeTheRest, error);
    // Run first, then the sent pools, as each statement binds "run_id = ?" before "pool IN (...)";
    // the free statement with no sent pools binds the run alone.
    std::vector<QVariant> values{runId};
    for (const std::string& pool : sentPools)
        values.emplace_back(QString::fromStdString(pool));
    const QString inSent = "pool IN (" + placeholders(sentPools.size()) + ")";
    const QString unitId =
        runsHaveUnitIds_ ? "(SELECT r.unit_id FROM zarvex_runs r WHERE r.run_id = zarvex_pool_values.run_id)"
                         : "NULL";
    const QString now = connection_.now();
    // Trailing turns SQLite's synchronous to NORMAL; a settle lost with the disk leaves its values
    // taken.
    if (!connection_.begin(error, PoolConnection::Commit::Trailing))
        return lostOrRefused(connection_);
    QSqlQuery query = connection_.query();
    // The assignments are written before the update: they select the rows still 'taken', which the
    // update then moves to 'sent'.
    const bool done =
        (sentPools.empty() ||
         (connection_.run(query,
                          "INSERT INTO zarvex_pool_assignments (pool, value, run_id, unit_id, station, slot,"
                          " assigned_at) SELECT pool, recorded, run_id, " +
                              unitId + ", station, slot, " + now +
                              " FROM zarvex_pool_values WHERE run_id = ? AND state = 'taken' AND " + inSent,
                          values, error) &&
          connection_.run(query,
                          "UPDATE zarvex_pool_values SET state = 'sent', settled_at = " + now +
                              " WHERE run_id = ? AND state = 'taken' AND " + inSent,
                          values, error))) &&
        (!freeTheRest || connection_.run(query,
                                         QString("UPDATE zarvex_pool_values SET ") + kFreed +
                                             " WHERE run_id = ? AND state = 'taken'" +
                                             (sentPools.empty() ? QString() : " AND NOT " + inSent),
                                         values, error));
    // Finished so no open statement holds the commit back.
    query.finish();
    if (!done || !connection_.commit(error))
        return lostOrRefused(connection_);
    return Outcome::Done;
}

// The sent values move and are noted in the assignments, and the others are freed, by one
// statement of data-modifying parts (which see one snapshot, and touch other rows).
PoolStore::Outcome PoolStore::settleInOneStatement(const QString& runId,
                                                   const std::vector<std::string>& sentPools,
                                                   bool freeTheRest, std::string& error) {
    // trailing_'s session commits without waiting for the disk.
    PoolConnection& connection = trailing_;
    std::vector<QVariant> pools;
    for (const std::string& pool : sentPools)
        pools.emplace_back(QString::fromStdString(pool));
    const QString inSent = "pool IN (" + placeholders(pools.size()) + ")";
    const QString now = connection.now();
    const QString unitId =
        runsHaveUnitIds_ ? "(SELECT r.unit_id FROM zarvex_runs r WHERE r.run_id = sent.run_id)" : "NULL";
    std::vector<QVariant> values;
    QString sql;
    // Every part sees the rows as they were before the statement, so the closing UPDATE still
    // finds the sent rows 'taken'; its NOT IN clause keeps it from freeing them.
    if (!pools.empty()) {
        sql =
            "WITH sent AS (UPDATE zarvex_pool_values SET state = 'sent', settled_at = " + now +
            " WHERE run_id = ? AND state = 'taken' AND " + inSent +
            " RETURNING pool, recorded, run_id, station, slot), noted AS (INSERT INTO zarvex_pool_assignments"
            " (pool, value, run_id, unit_id, station, slot, assigned_at) SELECT pool, recorded, run_id, " +
            unitId + ", station, slot, " + now + " FROM sent) ";
        // Run and pools bound for the two parts; the freeing part binds them again after.
        values.push_back(runId);
        values.insert(values.end(), pools.begin(), pools.end());
    }
    if (freeTheRest) {
        sql += QString("UPDATE zarvex_pool_values SET ") + kFreed + " WHERE run_id = ? AND state = 'taken'" +
               (pools.empty() ? QString() : " AND NOT " + inSent);
        values.push_back(runId);
        values.insert(values.end(), pools.begin(), pools.end());
    } else if (!pools.empty()) {
        // A statement with these parts needs a main query; counting `sent` is one that changes
        // nothing.
        sql += "SELECT COUNT(*) FROM sent";
    } else {
        // settleSent with no sent pools changes nothing, so no statement runs.
        return Outcome::Done;
    }
    // runPrepared keeps one statement per SQL text, so each count of sent pools prepares its own.
    QSqlQuery* query = connection.runPrepared(sql, values, error);
    if (!query)
        return lostOrRefused(connection);
    query->finish();
    return Outcome::Done;
}

std::vector<PoolLevel> PoolStore::levels() {
    std::string error;
    if (!connection_.isOpen() && !connection_.reopen(error))
        return {};
    return readPoolLevels(connection_, {}, error).value_or(std::vector<PoolLevel>());
}

std::optional<std::vector<PoolLevel>> readPoolLevels(PoolConnection& connection, const std::string& pool,
                                                     std::string& error) {
    // LEFT JOIN gives a pool without values one row with a NULL state and a count of 0, so it is
    // listed with zero counts.
    const QString onePool = pool.empty() ? "" : " WHERE p.name = ?";
    const std::vector<QVariant> values =
        pool.empty() ? std::vector<QVariant>{} : std::vector<QVariant>{QString::fromStdString(pool)};
    QSqlQuery query = connection.query();
    if (!connection.run(
            query,
            "SELECT p.name, p.size, p.warn_below, p.secret, v.state, COUNT(v.seq) FROM zarvex_pools p"
            " LEFT JOIN zarvex_pool_values v ON v.pool = p.name" +
                onePool + " GROUP BY p.name, p.size, p.warn_below, p.secret, v.state ORDER BY p.name",
            values, error))
        return std::nullopt;
    std::vector<PoolLevel> levels;
    while (query.next()) {
        const std::string name = query.value(0).toString().toStdString();
        // A new level starts when the name changes; ORDER BY p.name keeps one pool's rows
        // together.
        if (levels.empty() || levels.back().name != name)
            levels.push_back(PoolLevel{name, query.value(1).toLongLong(), 0, 0, 0,
                                       query.value(2).toLongLong(), query.value(3).toInt() != 0});
        const QString state = query.value(4).toString();
        const std::int64_t count = query.value(5).toLongLong();
        PoolLevel& level = levels.back();
        // A NULL state matches no branch and adds nothing.
        if (state == "free")
            level.free += count;
        else if (state == "taken")
            level.taken += count;
        else if (state == "sent")
            level.sent += count;
    }
    return levels;
}

} // namespace zarvex
