/*
 * Hands a run one value of each pool it names. take() calls takeOnce and, when the connection
 * proves lost, reopens it and tries once more. takeOnce reads each new pool's secrecy into facts_
 * through knowPools, opens a transaction unless PostgreSQL takes a single pool, and asks takeValue
 * for each pool; its one UPDATE returns the value the run already holds or claims the first free
 * one. After a failed statement lostOrRefused rolls back and tells Lost from Refused, and only
 * Lost leads take() to retry. A failed take always returns no values.
 */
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
// Together with kLockedRetries: at most 200 sleeps of 5 ms, about one second, before a take whose
// pool still shows free values gives up as empty.
constexpr std::chrono::milliseconds kLockedPause{5};

// An empty station binds as a null text, so the column stays NULL rather than holding an empty
// string.
QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? nullText() : QVariant(text);
}

} // namespace

// Neither connection opens here; trailing_ is used only by PostgreSQL settles and opens on their
// first reopen().
PoolStore::PoolStore(const ResultsTarget& target)
    : connection_(target), trailing_(target, PoolConnection::Commit::Trailing) {}

std::unique_ptr<PoolStore> PoolStore::open(const ResultsTarget& target, std::string& error) {
    bool noPools = false;
    return open(target, error, noPools);
}

// Only the main connection opens here, without `create`, so a missing SQLite file fails instead of
// becoming a new database.
std::unique_ptr<PoolStore> PoolStore::open(const ResultsTarget& target, std::string& error, bool& noPools) {
    noPools = false;
    std::unique_ptr<PoolStore> store(new PoolStore(target));
    if (!store->connection_.open(error))
        return nullptr;
    const QSqlDatabase db = store->connection_.db();
    // `noPools` is set only on this path, where the database was reached.
    if (!hasPoolTables(db)) {
        noPools = true;
        error = "the database holds no unit-data pools (zarvex pool create makes them)";
        return nullptr;
    }
    // Read once: decides whether settles copy the run's unit id into the assignments or write NULL
    // there.
    store->runsHaveUnitIds_ = SchemaFacts::read(db).hasColumn("zarvex_runs", "unit_id");
    return store;
}

// The probe is a SELECT 1: a server that answers refused the statement, so a retry would fail the
// same way; one that does not was lost, and a new connection may help.
PoolStore::Outcome PoolStore::lostOrRefused(PoolConnection& connection) {
    connection.rollback();
    return connection.answers() ? Outcome::Refused : Outcome::Lost;
}

UnitDataTake PoolStore::take(const std::vector<std::string>& pools, const UnitDataClaim& claim) {
    UnitDataTake result;
    if (pools.empty())
        return result;
    std::string error;
    Outcome outcome = Outcome::Lost;
    // isOpen() checks only Qt's state, not the server; a dead server shows up as Lost from
    // takeOnce.
    if (connection_.isOpen() || connection_.reopen(error))
        outcome = takeOnce(pools, claim, result);
    // The server went away (a restart): once more on a new connection. A take whose commit
    // was lost on the way finds its values held by the run and hands out the same ones.
    if (outcome == Outcome::Lost && connection_.reopen(error))
        outcome = takeOnce(pools, claim, result);
    // The message of the last attempt, or the reopen error when no attempt ran, is wrapped as
    // PoolUnavailable.
    if (outcome == Outcome::Lost) {
        result.values.clear();
        const std::string why = result.failure ? result.failure->message : error;
        result.failure =
            Failure{ErrorCode::PoolUnavailable,
                    "the unit-data pools in " + connection_.target().text + " cannot be reached: " + why};
    }
    return result;
}

PoolStore::Outcome PoolStore::knowPools(const std::vector<std::string>& pools,
                                        std::optional<Failure>& failure) {
    for (const std::string& pool : pools) {
        // Pools already in facts_ are not read again, so a take of known pools costs no query
        // here.
        if (facts_.count(pool))
            continue;
        std::string error;
        QSqlQuery query = connection_.query();
        if (!connection_.run(query, "SELECT secret FROM zarvex_pools WHERE name = ?",
                             {QString::fromStdString(pool)}, error)) {
            failure = Failure{ErrorCode::PoolUnavailable, error};
            return lostOrRefused(connection_);
        }
        // An unknown pool is Refused: another connection would not find it either.
        if (!query.next()) {
            failure = Failure{ErrorCode::PoolUnavailable,
                              "there is no pool '" + pool + "' in " + connection_.target().text};
            return Outcome::Refused;
        }
        facts_[pool] = PoolFacts{query.value(0).toInt() != 0};
    }
    return Outcome::Done;
}

// In PostgreSQL the take of one pool is one statement, a transaction of its own; more
// pools, and SQLite, take in one transaction that holds the write lock from its start.
PoolStore::Outcome PoolStore::takeOnce(const std::vector<std::string>& pools, const UnitDataClaim& claim,
                                       UnitDataTake& result) {
    // Cleared so a retry does not keep values from the lost attempt.
    result = {};
    if (const Outcome known = knowPools(pools, result.failure); known != Outcome::Done)
        return known;
    std::string error;
    const auto fail = [&](Outcome outcome, const Failure& failure) {
        result.values.clear();
        result.failure = failure;
        return outcome;
    };
    // A single PostgreSQL take runs outside a transaction; connection_ keeps durable session
    // commits, so the value is on disk before it is handed out.
    const bool oneStatement = connection_.postgres() && pools.size() == 1;
    if (!oneStatement && !connection_.begin(error))
        return fail(lostOrRefused(connection_), Failure{ErrorCode::PoolUnavailable, error});
    for (const std::string& pool : pools) {
        std::optional<UnitValue> value = takeValue(pool, claim, error);
        // A non-empty `error` tells a failed statement from a pool that had no row to give.
        if (!value && !error.empty())
            return fail(lostOrRefused(connection_), Failure{ErrorCode::PoolUnavailable, error});
        if (!value) {
            // The rollback returns values taken from earlier pools in this transaction, so a run
            // gets all its values or none.
            if (!oneStatement)
                connection_.rollback();
            return fail(Outcome::Refused, emptyPool(pool));
        }
        // facts_ holds every pool here, since knowPools succeeded.
        value->secret = facts_[pool].secret;
        result.values.push_back(std::move(*value));
    }
    if (!oneStatement && !connection_.commit(error))
        return fail(lostOrRefused(connection_), Failure{ErrorCode::PoolUnavailable, error});
    return Outcome::Done;
}

// One statement: the value the run holds already (a take asked again after its answer was
// lost), else the first free value no other taker holds.
std::optional<UnitValue> PoolStore::takeValue(const std::string& pool, const UnitDataClaim& claim,
                                              std::string& error) {
    // SQLite needs no row lock: BEGIN IMMEDIATE already lets one taker write at a time.
    const QString lock = connection_.postgres() ? " FOR UPDATE SKIP LOCKED" : "";
    // Bound in order: run, station, slot, then pool, pool, run, pool. taken_at keeps its time when
    // the run already held the value, so a repeated take does not move it.
    const QString sql =
        "UPDATE zarvex_pool_values SET state = 'taken', run_id = ?, station = ?, slot = ?,"
        " taken_at = CASE WHEN state = 'free' THEN " +
        connection_.now() +
        " ELSE taken_at END WHERE pool = ? AND seq = COALESCE("
        "(SELECT seq FROM zarvex_pool_values WHERE pool = ? AND run_id = ? AND state = 'taken'),"
        " (SELECT seq FROM zarvex_pool_values WHERE pool = ? AND state = 'free' ORDER BY seq LIMIT 1" +
        lock + ")) RETURNING value, recorded";
    const QString name = QString::fromStdString(pool);
    // In PostgreSQL no row can mean every free row is held by other takers; while anyFree still
    // sees one, it tries again, up to 201 runs in all.
    for (int attempt = 0;; ++attempt) {
        QSqlQuery* query = connection_.runPrepared(
            sql, {claim.runId, textOrNull(claim.station), claim.slot, name, name, claim.runId, name}, error);
        if (!query)
            return std::nullopt;
        if (query->next()) {
            UnitValue value{pool, query->value(0).toString().toStdString(),
                            query->value(1).toString().toStdString(), false};
            // Finished so the prepared statement is free for its next run.
            query->finish();
            return value;
        }
        query->finish();
        if (!connection_.postgres() || attempt >= kLockedRetries || !anyFree(pool))
            return std::nullopt;
        std::this_thread::sleep_for(kLockedPause);
    }
}

// A plain SELECT skips no locked rows, so it counts free values other takers hold; a failed query
// counts as none free.
bool PoolStore::anyFree(const std::string& pool) {
    std::string error;
    QSqlQuery query = connection_.query();
    return connection_.run(query,
                           "SELECT 1 FROM zarvex_pool_values WHERE pool = ? AND state = 'free' LIMIT 1",
                           {QString::fromStdString(pool)}, error) &&
           query.next();
}

// A PoolEmpty failure, which takeOnce reports as Refused, so take() does not retry.
Failure PoolStore::emptyPool(const std::string& pool) {
    return Failure{ErrorCode::PoolEmpty, "the pool '" + pool + "' in " + connection_.target().text +
                                             " has no free value left (zarvex pool status " + pool + ")"};
}

} // namespace zarvex
