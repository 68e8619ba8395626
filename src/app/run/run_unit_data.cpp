#include "app/run/run_unit_data.h"

#include "app/unit_data/pool_store.h"
#include "app/unit_data/sim_unit_data.h"

#include <algorithm>
#include <ostream>

namespace zarvex {

namespace {

std::string poolList(const std::vector<std::string>& pools) {
    std::string text;
    for (const std::string& pool : pools)
        text += (text.empty() ? "_UD \"" : ", _UD \"") + pool + "\"";
    return text;
}

} // namespace

bool RunUnitData::readHanded(int fd, std::string& error) {
    handed_ = takeHandedUnitData(fd, error);
    // The reason is kept so that take can report it once the script asks for a value.
    if (!handed_)
        handedProblem_ = error;
    return handed_.has_value();
}

std::optional<std::string> RunUnitData::handedRunId() const {
    return handed_ ? std::optional(handed_->runId) : std::nullopt;
}

std::optional<Failure> RunUnitData::take(const std::vector<std::string>& pools, const std::string& runId,
                                         const UnitDataOrigin& origin, std::ostream& notes) {
    // With no pools, nothing is taken, no source is opened and nothing is owed to settle.
    if (pools.empty())
        return std::nullopt;
    // Once a handoff was attempted, successful or not, the handed values are the only source.
    if (handed_ || !handedProblem_.empty())
        return takeHanded(pools);
    if (origin.simulated) {
        source_ = std::make_unique<SimUnitData>();
        const std::optional<Failure> failure = takeFrom(*source_, pools, runId);
        // On a failure values_ stays empty, so the note is written with no pool listed.
        notes << "zarvex: note: --port sim takes no value from a pool:";
        for (const UnitValue& value : values_)
            notes << " " << value.pool << " is " << value.value;
        notes << std::endl;
        return failure;
    }
    if (!origin.results)
        return Failure{ErrorCode::PoolUnavailable,
                       "the script takes unit data (" + poolList(pools) +
                           ") and no results database holds its pools: give one with --results"};
    std::string error;
    source_ = PoolStore::open(*origin.results, error);
    if (!source_)
        return Failure{ErrorCode::PoolUnavailable, origin.results->text + ": " + error};
    const std::optional<Failure> failure = takeFrom(*source_, pools, runId);
    // Settling is owed only when the take succeeded.
    owesSettle_ = !failure;
    return failure;
}

// A station took the values before it started this run: each pool must be among them.
std::optional<Failure> RunUnitData::takeHanded(const std::vector<std::string>& pools) {
    // When the handoff could not be read, its reason becomes the failure.
    if (!handed_)
        return Failure{ErrorCode::PoolUnavailable, handedProblem_};
    // A failure the station handed over is returned as it is.
    if (handed_->failure)
        return handed_->failure;
    for (const std::string& pool : pools) {
        const auto value = std::find_if(handed_->values.begin(), handed_->values.end(),
                                        [&](const UnitValue& v) { return v.pool == pool; });
        // The first pool with no handed value ends the take with PoolUnavailable.
        if (value == handed_->values.end())
            return Failure{ErrorCode::PoolUnavailable,
                           "the station handed this run no value of pool " + pool};
        values_.push_back(*value);
    }
    for (const UnitValue& value : values_)
        if (value.secret)
            mask_.hide(value.value, "{" + value.pool + "}");
    return std::nullopt;
}

std::optional<Failure> RunUnitData::takeFrom(UnitDataSource& source, const std::vector<std::string>& pools,
                                             const std::string& runId) {
    // Only the run id is given; the other two fields are left empty and 0.
    UnitDataTake taken = source.take(pools, {QString::fromStdString(runId), QString(), 0});
    if (taken.failure)
        return taken.failure;
    // Replaces any values taken before; the secrets among them are then masked.
    values_ = std::move(taken.values);
    for (const UnitValue& value : values_)
        if (value.secret)
            mask_.hide(value.value, "{" + value.pool + "}");
    return std::nullopt;
}

void RunUnitData::settle(const std::string& runId, const std::vector<std::string>& sentPools,
                         std::ostream& notes) {
    // This acts only when this run took values from a pool; the flag is cleared first, so a second
    // call does nothing.
    if (!owesSettle_ || !source_)
        return;
    owesSettle_ = false;
    // A failure to settle is only written to `notes`; it does not change the run's outcome.
    if (const std::optional<Failure> failure = source_->settle(QString::fromStdString(runId), sentPools))
        notes << "zarvex: the unit data of this run stays taken: " << failure->message
              << "; zarvex results import settles it from the record" << std::endl;
}

} // namespace zarvex
