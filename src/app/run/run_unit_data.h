#pragma once
// The unit-data values of one `zarvex run`: taken before anything is sent to the unit (all
// or none), handed to the engine, shown as `{NAME}` wherever a secret's bytes would appear,
// and settled from the run's record when it ends. They come from the station that started
// the run (--unit-data-fd), from stand-ins under `--port sim`, or from the pools of --results.

#include "app/record/results_target.h"
#include "app/unit_data/unit_data_handoff.h"
#include "app/unit_data/unit_data_source.h"
#include "events/secret_mask.h"

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

// Where a run's values come from, as its command line says.
struct UnitDataOrigin {
    bool simulated = false;               // --port sim
    std::optional<ResultsTarget> results; // --results
};

class RunUnitData {
public:
    // A station's run reads what the station handed over before anything else (the run id
    // comes from it). False with `error`; the run then fails when its script takes a value.
    bool readHanded(int fd, std::string& error);
    std::optional<std::string> handedRunId() const;

    // One value of each pool for the run `runId`, all or none; the failure when none could
    // be taken (pool-empty, pool-unavailable). Notes (the stand-ins of --port sim) go to `notes`.
    std::optional<Failure> take(const std::vector<std::string>& pools, const std::string& runId,
                                const UnitDataOrigin& origin, std::ostream& notes);
    const UnitValues& values() const { return values_; }
    // Secrets as `{NAME}`: what every consumer of the run's events takes its text through.
    SecretMask& mask() { return mask_; }

    // The values this run took itself (not a station's, nor stand-ins): those of
    // `sentPools` become sent, the others free again. A failure is said on `notes`.
    void settle(const std::string& runId, const std::vector<std::string>& sentPools, std::ostream& notes);

private:
    std::optional<Failure> takeHanded(const std::vector<std::string>& pools);
    std::optional<Failure> takeFrom(UnitDataSource& source, const std::vector<std::string>& pools,
                                    const std::string& runId);

    std::optional<HandedUnitData> handed_;
    std::string handedProblem_; // why what the station handed over cannot be read
    std::unique_ptr<UnitDataSource> source_;
    bool owesSettle_ = false; // values taken from pools by this run itself
    UnitValues values_;
    SecretMask mask_;
};

} // namespace zarvex
