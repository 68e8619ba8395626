/*
 * Turns the station's facts and its board into the records the live-state writer stores:
 * liveStationOf once per station run, liveSnapshotOf at every look. Board line i is paired with
 * slot runner i, so both lists must share slot order; the shorter one sets the slot count.
 */
#include "app/station/live_snapshot.h"

#include "app/record/run_row.h"

#include <QCoreApplication>

#include <algorithm>

namespace zarvex {

LiveStation liveStationOf(const StationFacts& facts, const std::optional<BundleEntry>& bundle) {
    LiveStation s;
    s.name = facts.station;
    s.host = hostName();
    s.pid = QCoreApplication::applicationPid();
    s.startedAt = facts.startedAt;
    s.scriptPath = facts.scriptPath.toStdString();
    s.scriptSha256 = fileSha256(s.scriptPath);
    if (bundle) {
        s.bundleLabel = bundle->label;
        s.bundleSha256 = bundle->sha256;
    }
    return s;
}

LiveSnapshot liveSnapshotOf(const Slots& all, const std::vector<SlotLine>& lines) {
    LiveSnapshot snapshot;
    for (std::size_t i = 0; i < lines.size() && i < all.size(); ++i) {
        const SlotLine& line = lines[i];
        const SlotRunner& runner = *all[i];
        LiveSlot slot;
        slot.slot = line.slot;
        slot.phase = phaseName(line.phase);
        slot.unitId = line.unitId;
        // A running load with a byte total gives bytes sent over total, clamped to 0..1 (300 of
        // 1200 gives 0.25). Without a total, the line's percent is used. A finished slot shows 1
        // for "ok" and 0 otherwise. A slot with no outcomes stays at 0.
        if (line.running && line.bytesTotal > 0)
            slot.progress = std::clamp(double(line.bytesSent) / double(line.bytesTotal), 0.0, 1.0);
        else if (line.running)
            slot.progress = line.percent / 100.0;
        else if (!runner.outcomes().empty())
            slot.progress = line.result == "ok" ? 1.0 : 0.0;
        // While running, or before any outcome, the run id is the runner's current one; afterwards
        // it is the last outcome's.
        slot.runId = line.running || runner.outcomes().empty() ? runner.unitPhase().runId()
                                                               : runner.outcomes().back().runId;
        slot.errorCode = line.errorCode;
        snapshot.slotStates.push_back(std::move(slot));
    }
    const StationCounts counts = countsOf(lines);
    snapshot.ok = counts.ok;
    snapshot.failed = counts.failed;
    return snapshot;
}

} // namespace zarvex
