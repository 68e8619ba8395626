#pragma once
// What `zarvex pool` does to the pools of a results database: makes a pool with its
// values, adds values to an imported pool, sets its warning level, lists its values, and
// releases or burns the values a run left taken. Each change is one transaction: a pool
// is made with every value or not at all.

#include "app/record/results_target.h"
#include "app/unit_data/pool_connection.h"
#include "app/unit_data/pool_store.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

enum class PoolKind { Range, Mac, Import };

struct PoolSpec {
    std::string name;
    PoolKind kind = PoolKind::Range;
    bool secret = false;
    std::int64_t warnBelow = 0;
    std::string pattern;                     // a range's
    std::uint64_t macFirst = 0, macLast = 0; // a MAC pool's, as 48-bit numbers
};

struct NewValue {
    std::string value;
    int line = 0; // an import's line number; 0 for generated values
};

// Hands out the next value; false at the end.
using ValueSource = std::function<bool(NewValue&)>;

// Why a change was refused: the input (exit 2) or the database (exit 1).
struct CatalogProblem {
    bool badInput = false;
    std::string message;
};
using CatalogResult = std::optional<CatalogProblem>; // nullopt: done

// A value that a run took and that has not been settled: its run, station, slot and age.
struct HeldValue {
    std::string pool;
    std::string value; // empty for a secret pool
    std::string runId;
    std::string station;
    int slot = 0;
    std::string takenAt;
    double ageS = 0;
};

// Who got a value: from the assignments (sent), with the unit id from the run when the
// run's row has it; or the run that holds it taken and has not settled.
struct Assignment {
    std::string state; // sent or taken
    std::string pool;
    std::string runId;
    std::string unitId;
    std::string station;
    int slot = 0;
    std::string assignedAt;
};

class PoolCatalog {
public:
    explicit PoolCatalog(const ResultsTarget& target);

    // Connects; `create` makes an SQLite file that is not there.
    bool open(std::string& error, bool create = false);

    CatalogResult create(const PoolSpec& spec, const ValueSource& values);
    CatalogResult add(const std::string& pool, const ValueSource& values);
    CatalogResult setWarnBelow(const std::string& pool, std::int64_t warnBelow);

    // The pools (one, or all when `pool` is empty) with their counts; nullopt with `error`.
    // An unknown pool has no level.
    std::optional<std::vector<PoolLevel>> levels(const std::string& pool, std::string& error);
    // Values a run took and never settled, oldest first.
    std::optional<std::vector<HeldValue>> held(const std::string& pool, std::string& error);
    // The values of a pool in `state`, in order; a secret pool's are not read. `secret`
    // says whether the pool is secret.
    CatalogResult forEachValue(const std::string& pool, const std::string& state, bool& secret,
                               const std::function<void(const std::string&)>& take);

    // A run's taken values of `pool` back to free (release) or to sent (burn); `moved` counts them.
    CatalogResult release(const std::string& pool, const std::string& runId, std::int64_t& moved);
    CatalogResult burn(const std::string& pool, const std::string& runId, std::int64_t& moved);

    // Who got `value` from `pool` (compared by HMAC for a secret pool).
    CatalogResult whoGot(const std::string& pool, const std::string& value, std::vector<Assignment>& found);

private:
    struct PoolRow {
        PoolKind kind = PoolKind::Range;
        bool secret = false;
        QByteArray key;
        std::int64_t size = 0;
    };
    // The pool's row; nullopt with `problem`: bad input when there is no such pool.
    std::optional<PoolRow> poolRow(const std::string& pool, CatalogProblem& problem);
    CatalogResult insertValues(const std::string& pool, const PoolRow& row, const ValueSource& values,
                               std::int64_t& added);
    CatalogResult checkMacOverlap(const PoolSpec& spec);
    CatalogResult inTransaction(const std::function<CatalogResult()>& body);
    CatalogResult settleHeld(const std::string& pool, const std::string& runId, bool burn,
                             std::int64_t& moved);
    CatalogProblem database(const std::string& error) const;

    PoolConnection connection_;
};

const char* poolKindName(PoolKind kind);

} // namespace zarvex
