/*
 * Reads a run's JSON record for its unit data and settles the run's pool values from it.
 * recordedUnitData collects the run id, the pools in unit.data, the pools listed in unit.data_sent
 * and whether the run ended by itself, and settleFromRecord picks the store call by that last
 * flag.
 */
#include "app/unit_data/recorded_unit_data.h"

#include "events/error_code.h"

#include <QJsonArray>

namespace zarvex {

std::optional<RecordedUnitData> recordedUnitData(const QJsonObject& record) {
    const QJsonObject unit = record.value("unit").toObject();
    const QJsonObject data = unit.value("data").toObject();
    const QString runId = record.value("run_id").toString();
    if (data.isEmpty() || runId.isEmpty())
        return std::nullopt;
    RecordedUnitData found;
    found.runId = runId;
    for (auto at = data.begin(); at != data.end(); ++at)
        found.pools.push_back(at.key().toStdString());
    for (const QJsonValue& pool : unit.value("data_sent").toArray())
        found.sent.push_back(pool.toString().toStdString());
    const QString result = record.value("result").toString();
    // A missing result, "running" or a process-died error code each count as a run killed hard.
    found.endedByItself =
        !result.isEmpty() && result != "running" &&
        record.value("error_code").toString().toStdString() != errorCodeId(ErrorCode::ProcessDied);
    return found;
}

std::optional<Failure> settleFromRecord(PoolStore& store, const RecordedUnitData& data) {
    return data.endedByItself ? store.settle(data.runId, data.sent) : store.settleSent(data.runId, data.sent);
}

} // namespace zarvex
