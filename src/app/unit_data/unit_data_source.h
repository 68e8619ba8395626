#pragma once
// Where a run's unit data comes from: the pools of a results database for `zarvex run
// --results DB` and the station, numbered stand-ins for `--port sim`. The caller takes
// the values a script names before anything is sent, and settles them from the run's
// record when the run is over.

#include "events/error_code.h"
#include "script/unit_values.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

// Who takes a value: kept with it while it is taken, so that a person can tell a run
// that left no record.
struct UnitDataClaim {
    QString runId;
    QString station; // empty for `zarvex run`
    int slot = 0;
};

struct UnitDataTake {
    UnitValues values;             // one a pool, in the order asked, when taken
    std::optional<Failure> failure; // PoolEmpty or PoolUnavailable: nothing was taken
};

class UnitDataSource {
public:
    virtual ~UnitDataSource() = default;

    // One value from each pool for one run, all or none.
    virtual UnitDataTake take(const std::vector<std::string>& pools, const UnitDataClaim& claim) = 0;

    // A run that ended by itself: the values of `sentPools` become sent, its other values
    // return to free.
    virtual std::optional<Failure> settle(const QString& runId, const std::vector<std::string>& sentPools) = 0;
};

} // namespace zarvex
