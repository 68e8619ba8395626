/*
 * Hands out numbered values per pool without any database, and has nothing to settle.
 */
#include "app/unit_data/sim_unit_data.h"

namespace zarvex {

UnitDataTake SimUnitData::take(const std::vector<std::string>& pools, const UnitDataClaim&) {
    UnitDataTake taken;
    for (const std::string& pool : pools) {
        // The counter is per pool and starts at 1, so pool A's first value is SIM-A-1 and its
        // second SIM-A-2.
        const std::string value = "SIM-" + pool + "-" + std::to_string(++handedOut_[pool]);
        taken.values.push_back({pool, value, value, false});
    }
    return taken;
}

std::optional<Failure> SimUnitData::settle(const QString&, const std::vector<std::string>&) {
    return std::nullopt;
}

} // namespace zarvex
