#include "app/unit_data/pool_store.h"

#include "app/record/results_schema.h"
#include "app/unit_data/pool_tables.h"

#include <QStringList>

#include <chrono>
#include <thread>

namespace zarvex {

namespace {

// In PostgreSQL a take skips the free values other takers hold in their transactions; when
// every free value is held so, it waits for them to commit or roll back.
constexpr int kLockedRetries = 200;
constexpr std::chrono::milliseconds kLockedPause{5};

QString placeholders(std::size_t count) {
    QStringList marks;
    for (std::size_t i = 0; i < count; ++i)
        marks << "?";
    return marks.join(", ");
}

QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? nullText() : QVariant(text);
}

} // namespace

PoolStore::PoolStore(const ResultsTarget& target) : connection_(target) {}

std::unique_ptr<PoolStore> PoolStore::open(const ResultsTarget& target, std::string& error) {
    bool noPools = false;
    return open(target, error, noPools);
}

std::unique_ptr<PoolStore> PoolStore::open(const ResultsTarget& target, std::string& error, bool& noPools) {
    noPools = false;
    std::unique_ptr<PoolStore> store(new PoolStore(target));
    if (!store->connection_.open(error))
        return nullptr;
    const QSqlDatabase db = store->connection_.db();
    if (!hasPoolTables(db)) {
        noPools = true;
        error = "the database holds no unit-data pools (zarvex pool create makes them)";
        return nullptr;
    }
    store->runsHaveUnitIds_ = SchemaFacts::read(db).hasColumn("zarvex_runs", "unit_id");
    return store;
}

bool PoolStore::ensureOpen(std::string& error) {
    return connection_.isOpen() || connection_.reopen(error);
}

PoolStore::Outcome PoolStore::lostOrRefused() {
    connection_.rollback();
    return connection_.answers() ? Outcome::Refused : Outcome::Lost;
}

UnitDataTake PoolStore::take(const std::vector<std::string>& pools, const UnitDataClaim& claim) {
    UnitDataTake result;
    if (pools.empty())
        return result;
    std::string error;
    Outcome outcome = Outcome::Lost;
    if (ensureOpen(error))
        outcome = takeOnce(pools, claim, result);
    // The server went away (a restart): once more on a new connection. A take whose commit
    // was lost on the way finds its values held by the run and hands out the same ones.
    if (outcome == Outcome::Lost && connection_.reopen(error))
        outcome = takeOnce(pools, claim, result);
    if (outcome == Outcome::Lost) {
        result.values.clear();
        const std::string why = result.failure ? result.failure->message : error;
        result.failure =
            Failure{ErrorCode::PoolUnavailable,
                    "the unit-data pools in " + connection_.target().text + " cannot be reached: " + why};
    }
    return result;
}

PoolStore::Outcome PoolStore::takeOnce(const std::vector<std::string>& pools, const UnitDataClaim& claim,
                                       UnitDataTake& result) {
    result = {};
    std::string error;
    const auto fail = [&](Outcome outcome, ErrorCode code, const std::string& message) {
        result.values.clear();
        result.failure = Failure{code, message};
        return outcome;
    };
    if (!connection_.begin(error))
        return fail(lostOrRefused(), ErrorCode::PoolUnavailable, error);
    for (const std::string& pool : pools) {
        const std::optional<PoolFacts> known = facts(pool, error);
        if (!known && !error.empty())
            return fail(lostOrRefused(), ErrorCode::PoolUnavailable, error);
        if (!known) {
            connection_.rollback();
            return fail(Outcome::Refused, ErrorCode::PoolUnavailable,
                        "there is no pool '" + pool + "' in " + connection_.target().text);
        }
        std::optional<UnitValue> value = takeValue(pool, claim, error);
        if (!value && !error.empty())
            return fail(lostOrRefused(), ErrorCode::PoolUnavailable, error);
        if (!value) {
            connection_.rollback();
            const Failure empty = emptyPool(pool);
            return fail(Outcome::Refused, empty.code, empty.message);
        }
        value->secret = known->secret;
        result.values.push_back(std::move(*value));
    }
    if (!connection_.commit(error))
        return fail(lostOrRefused(), ErrorCode::PoolUnavailable, error);
    return Outcome::Done;
}

std::optional<PoolStore::PoolFacts> PoolStore::facts(const std::string& pool, std::string& error) {
    if (const auto known = facts_.find(pool); known != facts_.end())
        return known->second;
    QSqlQuery query = connection_.query();
    if (!connection_.run(query, "SELECT secret FROM zarvex_pools WHERE name = ?",
                         {QString::fromStdString(pool)}, error) ||
        !query.next())
        return std::nullopt;
    const PoolFacts found{query.value(0).toInt() != 0};
    facts_[pool] = found;
    return found;
}

std::optional<UnitValue> PoolStore::takeValue(const std::string& pool, const UnitDataClaim& claim,
                                              std::string& error) {
    if (std::optional<UnitValue> held = heldValue(pool, claim.runId, error); held || !error.empty())
        return held;
    for (int attempt = 0;; ++attempt) {
        std::optional<UnitValue> value = nextFree(pool, claim, error);
        if (value || !error.empty() || !connection_.postgres() || attempt >= kLockedRetries || !anyFree(pool))
            return value;
        std::this_thread::sleep_for(kLockedPause);
    }
}

std::optional<UnitValue> PoolStore::heldValue(const std::string& pool, const QString& runId,
                                              std::string& error) {
    QSqlQuery query = connection_.query();
    if (!connection_.run(query,
                         "SELECT value, recorded FROM zarvex_pool_values WHERE pool = ? AND run_id = ?"
                         " AND state = 'taken'",
                         {QString::fromStdString(pool), runId}, error) ||
        !query.next())
        return std::nullopt;
    return UnitValue{pool, query.value(0).toString().toStdString(), query.value(1).toString().toStdString(),
                     false};
}

std::optional<UnitValue> PoolStore::nextFree(const std::string& pool, const UnitDataClaim& claim,
                                             std::string& error) {
    const QString lock = connection_.postgres() ? " FOR UPDATE SKIP LOCKED" : "";
    const QString sql = "UPDATE zarvex_pool_values SET state = 'taken', run_id = ?, station = ?, slot = ?,"
                        " taken_at = " +
                        connection_.now() +
                        " WHERE pool = ? AND seq = (SELECT seq FROM zarvex_pool_values WHERE pool = ?"
                        " AND state = 'free' ORDER BY seq LIMIT 1" +
                        lock + ") RETURNING value, recorded";
    const QString name = QString::fromStdString(pool);
    QSqlQuery query = connection_.query();
    if (!connection_.run(query, sql, {claim.runId, textOrNull(claim.station), claim.slot, name, name}, error))
        return std::nullopt;
    if (!query.next())
        return std::nullopt;
    UnitValue value{pool, query.value(0).toString().toStdString(), query.value(1).toString().toStdString(),
                    false};
    query.finish();
    return value;
}

bool PoolStore::anyFree(const std::string& pool) {
    std::string error;
    QSqlQuery query = connection_.query();
    return connection_.run(query,
                           "SELECT 1 FROM zarvex_pool_values WHERE pool = ? AND state = 'free' LIMIT 1",
                           {QString::fromStdString(pool)}, error) &&
           query.next();
}

Failure PoolStore::emptyPool(const std::string& pool) {
    return Failure{ErrorCode::PoolEmpty, "the pool '" + pool + "' in " + connection_.target().text +
                                             " has no free value left (zarvex pool status " + pool + ")"};
}

std::optional<Failure> PoolStore::settle(const QString& runId, const std::vector<std::string>& sentPools) {
    return settleRun(runId, sentPools, true);
}

std::optional<Failure> PoolStore::settleSent(const QString& runId,
                                             const std::vector<std::string>& sentPools) {
    return settleRun(runId, sentPools, false);
}

std::optional<Failure> PoolStore::settleRun(const QString& runId, const std::vector<std::string>& sentPools,
                                            bool freeTheRest) {
    std::string error;
    Outcome outcome = Outcome::Lost;
    if (ensureOpen(error))
        outcome = settleOnce(runId, sentPools, freeTheRest, error);
    // Settling twice changes nothing: only values still taken by the run move.
    if (outcome == Outcome::Lost && connection_.reopen(error))
        outcome = settleOnce(runId, sentPools, freeTheRest, error);
    if (outcome == Outcome::Done)
        return std::nullopt;
    return Failure{ErrorCode::PoolUnavailable, "cannot settle the unit-data values of run " +
                                                   runId.toStdString() + " in " + connection_.target().text +
                                                   ": " + error};
}

PoolStore::Outcome PoolStore::settleOnce(const QString& runId, const std::vector<std::string>& sentPools,
                                         bool freeTheRest, std::string& error) {
    std::vector<QVariant> sent;
    for (const std::string& pool : sentPools)
        sent.emplace_back(QString::fromStdString(pool));
    const QString inSent = "pool IN (" + placeholders(sent.size()) + ")";
    const auto values = [&](std::vector<QVariant> first) {
        first.insert(first.end(), sent.begin(), sent.end());
        return first;
    };
    const QString unitId =
        runsHaveUnitIds_ ? "(SELECT r.unit_id FROM zarvex_runs r WHERE r.run_id = zarvex_pool_values.run_id)"
                         : "NULL";
    if (!connection_.begin(error))
        return lostOrRefused();
    QSqlQuery query = connection_.query();
    if (!sent.empty()) {
        const bool done =
            connection_.run(
                query,
                "INSERT INTO zarvex_pool_assignments (pool, value, run_id, unit_id, station, slot,"
                " assigned_at) SELECT pool, recorded, run_id, " +
                    unitId + ", station, slot, " + connection_.now() +
                    " FROM zarvex_pool_values WHERE run_id = ? AND state = 'taken' AND " + inSent,
                values({runId}), error) &&
            connection_.run(query,
                            "UPDATE zarvex_pool_values SET state = 'sent', settled_at = " +
                                connection_.now() + " WHERE run_id = ? AND state = 'taken' AND " + inSent,
                            values({runId}), error);
        if (!done)
            return lostOrRefused();
    }
    const QString notSent = sent.empty() ? QString() : " AND NOT " + inSent;
    if (freeTheRest &&
        !connection_.run(
            query,
            "UPDATE zarvex_pool_values SET state = 'free', run_id = NULL, station = NULL,"
            " slot = NULL, taken_at = NULL, settled_at = NULL WHERE run_id = ? AND state = 'taken'" +
                notSent,
            values({runId}), error))
        return lostOrRefused();
    query.finish();
    if (!connection_.commit(error))
        return lostOrRefused();
    return Outcome::Done;
}

std::vector<PoolLevel> PoolStore::levels() {
    std::string error;
    if (!ensureOpen(error))
        return {};
    return readPoolLevels(connection_, {}, error).value_or(std::vector<PoolLevel>());
}

std::optional<std::vector<PoolLevel>> readPoolLevels(PoolConnection& connection, const std::string& pool,
                                                     std::string& error) {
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
        if (levels.empty() || levels.back().name != name)
            levels.push_back(PoolLevel{name, query.value(1).toLongLong(), 0, 0, 0,
                                       query.value(2).toLongLong(), query.value(3).toInt() != 0});
        const QString state = query.value(4).toString();
        const std::int64_t count = query.value(5).toLongLong();
        PoolLevel& level = levels.back();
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
