#pragma once
// What a station tells its boards while it runs, as typed values: each slot as it stands
// (SlotLine), the counts of units, a unit's end, the two stages of a stop and the end. The
// terminal's StationScreen and the window's board are both StationObservers; neither reads
// the other's text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zarvex {

// Where a slot stands. Waiting: queued for its turn; Probing to AwaitingPrompt: its unit's
// run in progress (read from the run's events); Done: its unit's run has ended; NotRun: the
// station ended before the slot's turn; AwaitingRemoval and AwaitingUnit: --loop between units.
enum class SlotPhase {
    Waiting,
    Probing,
    EnteringLoader,
    Loader,
    Loading,
    AwaitingPrompt,
    Done,
    NotRun,
    AwaitingRemoval,
    AwaitingUnit
};

struct SlotLine {
    std::string slot;
    std::string unitId; // empty: not known (yet)
    std::string port;
    SlotPhase phase = SlotPhase::Waiting;
    int percent = 0;             // of the load in progress
    std::int64_t bytesSent = 0;  // of the load in progress
    std::int64_t bytesTotal = 0; // its image's size; 0 before its first block
    double bytesPerSecond = 0;
    std::string result;    // the last unit's, or empty
    std::string errorCode; // the failure's, from the moment it is reported
    std::string message;   // the last unit's message (why it failed), or empty
    bool running = false;  // a unit's run is in progress
    int units = 0;
    int failed = 0;
};

// "waiting", "probing", "loading 42 %", ..., "done", "take the unit away", "waiting for a unit".
std::string phaseText(const SlotLine& line);
// The same without the share of a load: what a change of phase is judged by.
const char* phaseName(SlotPhase phase);
// Seconds until the load in progress has sent its image, at its rate so far; none when
// there is no load in progress or no rate yet.
std::optional<double> secondsLeft(const SlotLine& line);

// Units whose runs have ended, and how.
struct StationCounts {
    int done = 0;
    int ok = 0;
    int failed = 0;
};

StationCounts countsOf(const std::vector<SlotLine>& lines);

// A unit-data pool the station takes from with fewer free values than its warning level.
struct PoolWarning {
    std::string pool;
    std::int64_t free = 0;
    std::int64_t warnBelow = 0;
};

// "pool SN: 12 free, below its warning level of 100".
std::string poolWarningText(const PoolWarning& warning);

// A stop in two steps: first no new unit starts and those in progress finish; then the
// runs in progress are stopped too.
enum class StopStage { Finishing, StoppingAll };

class StationObserver {
public:
    virtual ~StationObserver() = default;
    // The station has made its folders and is about to start its first units.
    virtual void started() {}
    // Every slot as it stands, at every look of the station (ten times a second).
    virtual void slotsChanged(const std::vector<SlotLine>& lines) = 0;
    // A unit's run has ended; `message` is its record's.
    virtual void unitEnded(const SlotLine& line, const std::string& message) = 0;
    // The station is about to write lines of its own to stderr.
    virtual void noteFollows() {}
    virtual void stopping(StopStage) {}
    // The pools below their warning level after a take (empty: none is, any more).
    virtual void poolsLow(const std::vector<PoolWarning>& /*pools*/) {}
    // Every unit has ended and the files are written; `status` is the station's exit status.
    virtual void ended(int /*status*/) {}
};

} // namespace zarvex
