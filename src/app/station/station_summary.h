#pragma once
// The station's own record, written when it ends (and in --loop after every unit):
// OUT/summary.json ("schema": "zarvex.station/1": the station, the script, each slot
// with its units, each unit's result, the totals), OUT/summary.csv (one line a unit),
// and the table printed at the end (slot, unit id, port, result, image, bytes, seconds,
// message).

#include "app/station/slot_runner.h"

#include <QJsonObject>

#include <memory>
#include <string>
#include <vector>

namespace zarvex {

using Slots = std::vector<std::unique_ptr<SlotRunner>>;

struct StationFacts {
    std::string station;
    std::string results; // the database as given
    QString scriptPath;
    std::string startedAt;
    std::string endedAt; // empty while the station runs
    bool loop = false;
    bool interrupted = false;
};

struct StationTotals {
    int units = 0;
    int ok = 0;
    int failed = 0;
    int notRun = 0; // slots that never ran a unit
    int kept = 0;   // runs kept locally for a later push
    int lost = 0;   // runs recorded nowhere
};

StationTotals stationTotals(const Slots& all);
QJsonObject summaryJson(const StationFacts& facts, const Slots& all);
std::string summaryCsv(const Slots& all);
std::string summaryTable(const Slots& all);

// The share of one unit's record shown in every summary.
struct UnitFigures {
    std::string result;
    std::string errorCode; // empty when ok
    std::string unitId;    // empty when not known
    std::string image;     // the file names of its loads
    std::int64_t bytes = 0;
    double seconds = 0;
    std::string message;
};
UnitFigures unitFigures(const QJsonObject& record);

} // namespace zarvex
