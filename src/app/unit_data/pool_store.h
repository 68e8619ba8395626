#pragma once
// The unit-data pools of a results database as a run's source of values. A take hands a
// run one free value of each pool it names, all in one transaction: in PostgreSQL each
// value by one UPDATE of the first free row that no other taker holds (FOR UPDATE SKIP
// LOCKED), in SQLite under a write lock taken at the transaction's start. The database,
// not this program, keeps a value from going out twice: a value is unique in its pool, a
// run holds at most one value a pool, and a value leaves `free` only by that UPDATE.
//
// A settle moves the run's values to `sent` (and notes them in the assignments) or back to
// `free`. Nothing is ever freed by a timer: the values of a run killed hard stay `taken`
// until its record is imported or a person releases or burns them.

#include "app/record/results_target.h"
#include "app/unit_data/pool_connection.h"
#include "app/unit_data/unit_data_source.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

// What the station's board shows of a pool.
struct PoolLevel {
    std::string name;
    std::int64_t size = 0;
    std::int64_t free = 0;
    std::int64_t taken = 0;
    std::int64_t sent = 0;
    std::int64_t warnBelow = 0; // 0: never warns
    bool secret = false;

    bool low() const { return warnBelow > 0 && free < warnBelow; }
};

// The pools with their counts per state, by name: one pool, or all when `pool` is empty.
std::optional<std::vector<PoolLevel>> readPoolLevels(PoolConnection& connection, const std::string& pool,
                                                     std::string& error);

class PoolStore : public UnitDataSource {
public:
    // Connects to the pools of `target`; null with `error` when the database is not there,
    // cannot be reached, or holds no pools.
    static std::unique_ptr<PoolStore> open(const ResultsTarget& target, std::string& error);
    // The same; `noPools` says the database was reached and holds no pool tables.
    static std::unique_ptr<PoolStore> open(const ResultsTarget& target, std::string& error, bool& noPools);

    UnitDataTake take(const std::vector<std::string>& pools, const UnitDataClaim& claim) override;
    std::optional<Failure> settle(const QString& runId, const std::vector<std::string>& sentPools) override;

    // A run killed hard: the values of `sentPools` become sent, its others stay taken (its
    // record may not tell all it sent; a person releases or burns them).
    std::optional<Failure> settleSent(const QString& runId, const std::vector<std::string>& sentPools);

    // Every pool with its counts per state, by name; empty when they cannot be read.
    std::vector<PoolLevel> levels();

private:
    explicit PoolStore(const ResultsTarget& target);

    struct PoolFacts {
        bool secret = false;
    };
    enum class Outcome { Done, Refused, Lost };

    // One attempt of a take or settle; Lost when the connection went.
    Outcome takeOnce(const std::vector<std::string>& pools, const UnitDataClaim& claim, UnitDataTake& result);
    std::optional<Failure> settleRun(const QString& runId, const std::vector<std::string>& sentPools,
                                     bool freeTheRest);
    Outcome settleOnce(const QString& runId, const std::vector<std::string>& sentPools, bool freeTheRest,
                       std::string& error);
    Outcome settleInOneStatement(const QString& runId, const std::vector<std::string>& sentPools,
                                 bool freeTheRest, std::string& error);
    // Known pools' facts, read once; false with `failure` for an unknown pool or a lost connection.
    Outcome knowPools(const std::vector<std::string>& pools, std::optional<Failure>& failure);
    // The value the run holds of `pool` already, or the next free one; nullopt when none.
    std::optional<UnitValue> takeValue(const std::string& pool, const UnitDataClaim& claim,
                                       std::string& error);
    bool anyFree(const std::string& pool);
    Failure emptyPool(const std::string& pool);
    Outcome lostOrRefused(PoolConnection& connection);
    // The connection of settles: in PostgreSQL one of its own, whose commits trail.
    PoolConnection& settling();

    PoolConnection connection_;
    PoolConnection trailing_;
    std::map<std::string, PoolFacts> facts_; // a pool's secrecy never changes
    bool runsHaveUnitIds_ = false;
};

} // namespace zarvex
