/*
 * Takes unit-data values for each unit, hands them to its run through a descriptor, and settles
 * them from the run's record. take() uses the simulated source for sim ports and otherwise the
 * lazily opened PoolStore, and notes each run id taken from the pools in owed_. settle() acts only
 * on those ids, so each is settled at most once. lowPools() reads its levels from the same store.
 */
#include "app/station/station_unit_data.h"

#include "app/common/port_choice.h"
#include "app/unit_data/pool_store.h"
#include "app/unit_data/unit_data_handoff.h"

#include <QJsonArray>
#include <QUuid>

#include <algorithm>
#include <ostream>
#include <unistd.h>

namespace zarvex {

namespace {

bool isSimulated(const StationSlot& slot) {
    std::string ignored;
    // A port that cannot be read counts as not simulated, and its error is dropped.
    const std::optional<PortChoice> port = readPortChoice(slot.port, ignored);
    return port && port->kind == PortChoice::Kind::Sim;
}

} // namespace

StationUnitData::StationUnitData(std::vector<std::string> pools, ResultsTarget results, std::string station)
    : names_(std::move(pools)), results_(std::move(results)), station_(std::move(station)) {}

StationUnitData::~StationUnitData() = default;

PoolStore* StationUnitData::pools(std::string& error) {
    // The store is opened on first need and again after store_ is reset. While opening fails, this
    // returns null on each call.
    if (!store_)
        store_ = PoolStore::open(results_, error);
    return store_.get();
}

UnitDataHandoff StationUnitData::take(const StationSlot& slot, int slotNumber, std::ostream& notes) {
    // With no pools named, nothing is taken: fd is -1 and the run id is empty.
    if (names_.empty())
        return {};
    HandedUnitData data;
    data.runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const UnitDataClaim claim{QString::fromStdString(data.runId), QString::fromStdString(station_),
                              slotNumber};
    const bool simulated = isSimulated(slot);
    std::string error;
    UnitDataSource* source = simulated ? static_cast<UnitDataSource*>(&sim_) : pools(error);
    UnitDataTake taken;
    if (source)
        taken = source->take(names_, claim);
    else
        taken.failure = Failure{ErrorCode::PoolUnavailable, results_.text + ": " + error};
    if (taken.failure && !simulated)
        store_.reset(); // a server that went away is asked again for the next unit
    data.values = std::move(taken.values);
    data.failure = std::move(taken.failure);
    if (!simulated && !data.failure)
        owed_.insert(data.runId);
    const int fd = handOverUnitData(data, error);
    if (fd < 0)
        notes << "zarvex station: " << slot.name << ": " << error << std::endl;
    // The run id is returned even when the hand-over failed and fd is negative.
    return {fd, data.runId};
}

std::vector<PoolWarning> StationUnitData::lowPools() {
    std::vector<PoolWarning> low;
    if (!store_)
        return low;
    for (const PoolLevel& level : store_->levels())
        if (level.low() && std::find(names_.begin(), names_.end(), level.name) != names_.end())
            low.push_back({level.name, level.free, level.warnBelow});
    return low;
}

void StationUnitData::settle(const QJsonObject& record, std::ostream& notes) {
    const std::string runId = record.value("run_id").toString().toStdString();
    if (!owed_.erase(runId))
        return;
    const QString result = record.value("result").toString();
    // A record still "running", or one ending in the process-died code, did not finish by itself.
    // Its values stay taken, although its id has already left owed_.
    const bool endedByItself =
        result != "running" &&
        record.value("error_code").toString() != QString::fromUtf8(errorCodeId(ErrorCode::ProcessDied));
    if (!endedByItself) {
        notes << "zarvex station: the unit data of run " << runId
              << " stays taken: its run ended without finishing its record (zarvex pool release or burn "
                 "decides)"
              << std::endl;
        return;
    }
    std::vector<std::string> sent;
    for (const QJsonValue& pool : record.value("unit").toObject().value("data_sent").toArray())
        sent.push_back(pool.toString().toStdString());
    std::string error;
    UnitDataSource* source = pools(error);
    const std::optional<Failure> failure = source ? source->settle(QString::fromStdString(runId), sent)
                                                  : Failure{ErrorCode::PoolUnavailable, error};
    if (failure)
        notes << "zarvex station: the unit data of run " << runId << " stays taken: " << failure->message
              << "; zarvex results import settles it from the record" << std::endl;
}

} // namespace zarvex
