#pragma once
// What a run's record says of its unit data, for settling the values the run took when the
// record is imported: the record's `unit.data` (pool and recorded value) and `unit.data_sent`
// (the pools whose value may have reached the unit, listed before it went out), and whether
// the run ended by itself. A run killed hard (still `running`, or settled as
// `process-died`) frees nothing: only what its record lists as sent becomes sent.

#include "app/unit_data/pool_store.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace zarvex {

struct RecordedUnitData {
    QString runId;
    std::vector<std::string> pools;
    std::vector<std::string> sent;
    bool endedByItself = false;
};

// nullopt for a record without unit data or without a run id.
std::optional<RecordedUnitData> recordedUnitData(const QJsonObject& record);

// Settles the run's values in `store` as its record says.
std::optional<Failure> settleFromRecord(PoolStore& store, const RecordedUnitData& data);

} // namespace zarvex
