#pragma once
// `--port sim` takes no real value: each pool's values are stand-ins numbered from 1,
// SIM-NAME-1, SIM-NAME-2, ..., and nothing is owed back.

#include "app/unit_data/unit_data_source.h"

#include <map>

namespace zarvex {

class SimUnitData : public UnitDataSource {
public:
    UnitDataTake take(const std::vector<std::string>& pools, const UnitDataClaim& claim) override;
    std::optional<Failure> settle(const QString& runId, const std::vector<std::string>& sentPools) override;

private:
    std::map<std::string, int> handedOut_; // per pool, how many stand-ins so far
};

} // namespace zarvex
