/*
 * Builds the station's summaries (JSON, CSV and an aligned text table) from each SlotRunner's
 * UnitOutcome records. unitFigures() pulls the shared fields out of one run record, and every
 * summary uses it; stationTotals() counts over all slots. Slots and units appear in the order of
 * the Slots vector and of each slot's outcomes. These functions only read, so they can be called
 * again while the station runs.
 */
#include "app/station/station_summary.h"

#include "app/common/text_table.h"
#include "app/common/version.h"
#include "app/record/record_import.h"
#include "app/record/run_record.h"

#include <QFileInfo>
#include <QJsonArray>

#include <cstdio>

namespace zarvex {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// One decimal: 12.34 seconds gives "12.3".
std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// The figures come through unitFigures, so the JSON, CSV and table agree on result, image and
// bytes.
QJsonObject unitJson(const SlotRunner& slot, const UnitOutcome& unit) {
    const UnitFigures f = unitFigures(unit.record);
    const QJsonObject& r = unit.record;
    // Empty strings become JSON null. exit_code, started_at, ended_at and duration_s are copied
    // from the run record as they stand.
    return QJsonObject{{"slot", qs(slot.slot().name)},
                       {"port", qs(slot.slot().port)},
                       {"unit", unit.number},
                       {"run_id", unit.runId.empty() ? QJsonValue() : QJsonValue(qs(unit.runId))},
                       {"unit_id", f.unitId.empty() ? QJsonValue() : QJsonValue(qs(f.unitId))},
                       {"result", qs(f.result)},
                       {"error_code", f.errorCode.empty() ? QJsonValue() : QJsonValue(qs(f.errorCode))},
                       {"exit_code", r.value("exit_code")},
                       {"started_at", r.value("started_at")},
                       {"ended_at", r.value("ended_at")},
                       {"duration_s", r.value("duration_s")},
                       {"image", qs(f.image)},
                       {"bytes", double(f.bytes)},
                       {"message", f.message.empty() ? QJsonValue() : QJsonValue(qs(f.message))},
                       {"recorded", qs(unit.recorded)},
                       {"result_json", unit.resultPath},
                       {"transcript", unit.transcriptPath},
                       {"stderr", unit.stderrPath}};
}

QJsonObject slotJson(const SlotRunner& slot) {
    QJsonObject o{{"name", qs(slot.slot().name)},
                  {"port", qs(slot.slot().port)},
                  {"units", int(slot.outcomes().size())},
                  {"failed", slot.failedUnits()}};
    const bool ran = !slot.outcomes().empty();
    // The slot's result and exit code are those of its last unit, or null when it ran none.
    o["result"] = ran ? slot.outcomes().back().record.value("result") : QJsonValue();
    o["exit_code"] = ran ? slot.outcomes().back().record.value("exit_code") : QJsonValue();
    return o;
}

} // namespace

UnitFigures unitFigures(const QJsonObject& record) {
    UnitFigures f;
    // A result that is missing or not a string counts as "failed".
    f.result = record.value("result").toString("failed").toStdString();
    f.errorCode = record.value("error_code").toString().toStdString();
    f.unitId = record.value("unit").toObject().value("id").toString().toStdString();
    // Loads are joined: files "/a/app.bin" and "/b/boot.img" give the image "app.bin boot.img".
    // Their bytes_sent values are summed, each cut to a whole number.
    for (const QJsonValue& v : record.value("loads").toArray()) {
        const QJsonObject load = v.toObject();
        f.image +=
            (f.image.empty() ? "" : " ") + QFileInfo(load.value("file").toString()).fileName().toStdString();
        f.bytes += std::int64_t(load.value("bytes_sent").toDouble());
    }
    f.seconds = record.value("duration_s").toDouble();
    f.message = record.value("error").toString().toStdString();
    return f;
}

// notRun counts slots, while the other totals count units. kept and lost match the recorded values
// "kept" and "lost"; any other recorded value counts in neither.
StationTotals stationTotals(const Slots& all) {
    StationTotals t;
    for (const auto& slot : all) {
        t.notRun += slot->outcomes().empty() ? 1 : 0;
        for (const UnitOutcome& unit : slot->outcomes()) {
            ++t.units;
            // Only a result of exactly "ok" counts as ok. Any other result, including a missing
            // one, counts as failed, so units always equals ok plus failed.
            const bool ok = unit.record.value("result").toString() == "ok";
            t.ok += ok ? 1 : 0;
            t.failed += ok ? 0 : 1;
            t.kept += unit.recorded == "kept" ? 1 : 0;
            t.lost += unit.recorded == "lost" ? 1 : 0;
        }
    }
    return t;
}

QJsonObject summaryJson(const StationFacts& facts, const Slots& all) {
    // Units go into one flat list, and each entry carries its own slot name and port.
    QJsonArray slotList;
    QJsonArray units;
    for (const auto& slot : all) {
        slotList.append(slotJson(*slot));
        for (const UnitOutcome& unit : slot->outcomes())
            units.append(unitJson(*slot, unit));
    }
    const StationTotals t = stationTotals(all);
    // sha256 is null when fileSha256 gives no value; the script path is kept either way.
    const auto sha = fileSha256(facts.scriptPath.toStdString());
    return QJsonObject{{"schema", kStationSchema},
                       {"station", qs(facts.station)},
                       {"zarvex_version", qs(zarvexVersion())},
                       {"script", QJsonObject{{"path", facts.scriptPath},
                                              {"sha256", sha ? QJsonValue(qs(*sha)) : QJsonValue()}}},
                       {"results", qs(facts.results)},
                       {"started_at", qs(facts.startedAt)},
                       {"ended_at", facts.endedAt.empty() ? QJsonValue() : QJsonValue(qs(facts.endedAt))},
                       {"loop", facts.loop},
                       {"interrupted", facts.interrupted},
                       {"slots", slotList},
                       {"units", units},
                       {"totals", QJsonObject{{"units", t.units},
                                              {"ok", t.ok},
                                              {"failed", t.failed},
                                              {"not_run", t.notRun},
                                              {"kept_locally", t.kept},
                                              {"not_recorded", t.lost}}}};
}

std::string summaryCsv(const Slots& all) {
    std::string csv = csvLine({"slot", "port", "unit", "result", "exit_code", "image", "bytes", "seconds",
                               "message", "started_at", "run_id", "recorded", "unit_id", "error_code"});
    for (const auto& slot : all) {
        for (const UnitOutcome& unit : slot->outcomes()) {
            const UnitFigures f = unitFigures(unit.record);
            // Slots that ran no unit get no CSV line. A missing exit_code reads as 0.
            csv += csvLine({slot->slot().name, slot->slot().port, std::to_string(unit.number), f.result,
                            std::to_string(unit.record.value("exit_code").toInt()), f.image,
                            std::to_string(f.bytes), secondsText(f.seconds), f.message,
                            unit.record.value("started_at").toString().toStdString(), unit.runId,
                            unit.recorded, f.unitId, f.errorCode});
        }
    }
    return csv;
}

std::string summaryTable(const Slots& all) {
    std::vector<TextRow> rows;
    for (const auto& slot : all) {
        // Unlike the CSV, a slot that ran no unit gets a "not run" row with empty figures.
        if (slot->outcomes().empty())
            rows.push_back({slot->slot().name, "", slot->slot().port, "not run", "", "", "", ""});
        for (const UnitOutcome& unit : slot->outcomes()) {
            const UnitFigures f = unitFigures(unit.record);
            rows.push_back({slot->slot().name, f.unitId, slot->slot().port, f.result, f.image,
                            std::to_string(f.bytes), secondsText(f.seconds), f.message});
        }
    }
    // These eight column names must match the eight fields pushed per row above.
    return alignedTable({"slot", "unit", "port", "result", "image", "bytes", "seconds", "message"}, rows);
}

} // namespace zarvex
