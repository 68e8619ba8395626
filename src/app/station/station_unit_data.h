#pragma once
// The unit-data values of a station's units. The station takes them (it holds the database
// connection; its runs get none) just before it starts a unit's run, hands them to the run
// through an inherited descriptor, and settles them from the run's record when it ends. A
// slot on `--port sim` gets numbered stand-ins, never a pool's value.

#include "app/record/results_target.h"
#include "app/station/station_observer.h"
#include "app/station/station_options.h"
#include "app/unit_data/pool_store.h"
#include "app/unit_data/sim_unit_data.h"
#include "app/unit_data/unit_data_source.h"

#include <QJsonObject>

#include <iosfwd>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace zarvex {

// What a slot's run is handed: the descriptor for `--unit-data-fd` (-1: nothing to hand).
struct UnitDataHandoff {
    int fd = -1;
    std::string runId;
};

class StationUnitData {
public:
    StationUnitData(std::vector<std::string> pools, ResultsTarget results, std::string station);
    ~StationUnitData();

    // One value of each pool for the next unit of `slot` (numbered from 1), taken under a
    // new run id. A take that fails is handed over too, so that the run fails with it (and
    // is recorded) without sending anything. Problems with the hand-over itself go to `notes`.
    UnitDataHandoff take(const StationSlot& slot, int slotNumber, std::ostream& notes);
    // The run's own record says which values went out; a run that left no finished record
    // (killed, crashed) leaves its values taken for a person to release or burn.
    void settle(const QJsonObject& record, std::ostream& notes);
    // The pools this station takes from that are below their warning level, as the last
    // take left them; none for stand-ins or while the database cannot be reached.
    std::vector<PoolWarning> lowPools();

private:
    PoolStore* pools(std::string& error);

    std::vector<std::string> names_;
    ResultsTarget results_;
    std::string station_;
    std::unique_ptr<PoolStore> store_; // opened at the first take, again after a failure
    SimUnitData sim_;
    std::set<std::string> owed_; // run ids whose values were taken from the pools, not yet settled
};

} // namespace zarvex
