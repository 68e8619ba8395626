#pragma once
// What the station's live state is made of: the station run's facts once, and at every look
// of the station the slots as its board shows them, with each slot's run id.

#include "app/common/bundle_entry.h"
#include "app/station/live_state.h"
#include "app/station/station_summary.h"

#include <optional>
#include <vector>

namespace zarvex {

LiveStation liveStationOf(const StationFacts& facts, const std::optional<BundleEntry>& bundle);
LiveSnapshot liveSnapshotOf(const Slots& all, const std::vector<SlotLine>& lines);

} // namespace zarvex
