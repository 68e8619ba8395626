/*
 * Turns the typed values a station hands its boards into text and figures: a pool warning's
 * sentence, a phase's name (with the load's share while loading), the seconds a load has left, and
 * the unit counts summed over the slot lines.
 */
#include "app/station/station_observer.h"

namespace zarvex {

std::string poolWarningText(const PoolWarning& warning) {
    return "pool " + warning.pool + ": " + std::to_string(warning.free) +
           " free, below its warning level of " + std::to_string(warning.warnBelow);
}

const char* phaseName(SlotPhase phase) {
    switch (phase) {
    case SlotPhase::Waiting:
        return "waiting";
    case SlotPhase::Probing:
        return "probing";
    case SlotPhase::EnteringLoader:
        return "entering loader";
    case SlotPhase::Loader:
        return "loader";
    case SlotPhase::Loading:
        return "loading";
    case SlotPhase::AwaitingPrompt:
        return "waiting for prompt";
    case SlotPhase::Done:
        return "done";
    case SlotPhase::NotRun:
        return "not run";
    case SlotPhase::AwaitingRemoval:
        return "take the unit away";
    case SlotPhase::AwaitingUnit:
        return "waiting for a unit";
    }
    // Reached only for a value outside the enum's listed cases.
    return "";
}

std::string phaseText(const SlotLine& line) {
    if (line.phase == SlotPhase::Loading)
        return "loading " + std::to_string(line.percent) + " %";
    return phaseName(line.phase);
}

std::optional<double> secondsLeft(const SlotLine& line) {
    if (line.phase != SlotPhase::Loading || line.bytesPerSecond <= 0 || line.bytesTotal <= 0)
        return std::nullopt;
    // Clamped at zero, so a sent count past the total gives 0 seconds rather than a negative; e.g.
    // 1000 bytes total and 400 sent at 200 bytes/s gives 3.0 seconds.
    const std::int64_t left = line.bytesTotal > line.bytesSent ? line.bytesTotal - line.bytesSent : 0;
    return double(left) / line.bytesPerSecond;
}

StationCounts countsOf(const std::vector<SlotLine>& lines) {
    StationCounts counts;
    for (const SlotLine& line : lines) {
        counts.done += line.units;
        counts.failed += line.failed;
    }
    // ok is derived, not counted: e.g. 5 ended units over all lines with 2 failed gives 3 ok; a
    // unit still running counts in none of them.
    counts.ok = counts.done - counts.failed;
    return counts;
}

} // namespace zarvex
