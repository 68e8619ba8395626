#pragma once
// Every wait of the loader goes through here: a wait pumps pending events (link data,
// timers, the operator's input) between 1 ms sleeps, and ends early when a stop has been
// requested. A Stop, Esc, Ctrl-C or SIGTERM sets the one stop token; nothing but the
// start of the next run or manual send clears it.

#include "platform/clock.h"

#include <functional>

namespace zarvex {

class StopToken {
public:
    void request() { requested_ = true; }
    void clear() { requested_ = false; }
    bool requested() const { return requested_; }

private:
    bool requested_ = false;
};

enum class WaitOutcome { Done, TimedOut, Stopped };

class Waiter {
public:
    // The sleep between the pumps of a wait.
    static constexpr std::chrono::milliseconds kPassSleep{1};

    Waiter(Clock& clock, StopToken& stop) : clock_(clock), stop_(stop) {}

    // Runs pending events once.
    void pump() { clock_.processMessages(); }
    // Blocks without running events: the fixed pauses the unit's protocol asks for. Once a
    // stop has been requested the run is ending, and its pauses end at once.
    void sleep(std::chrono::milliseconds time) {
        if (!stop_.requested())
            clock_.sleep(time);
    }
    // A sleep followed by a pump.
    void pause(std::chrono::milliseconds time) {
        sleep(time);
        pump();
    }

    // Passes of one pump and one 1 ms sleep until `done` holds. TimedOut once `passLimit`
    // passes have gone (a limit of 0 or less never runs out), Stopped when a stop is
    // requested before a pass.
    WaitOutcome forPasses(int passLimit, const std::function<bool()>& done);
    // The same, but a pass sleeps as long as `passTime()` says (1 ms at least) and counts as
    // that many passes: for a wait that knows when its condition can hold at the earliest,
    // and need not wake every millisecond until then. The bound stays the same time.
    WaitOutcome forPassesPaced(int passLimit, const std::function<bool()>& done,
                               const std::function<std::chrono::milliseconds()>& passTime);
    // The same as forPasses, bounded by `limit` of the clock's time instead of a pass count;
    // each pass sleeps `pass`.
    WaitOutcome forTime(std::chrono::milliseconds limit, const std::function<bool()>& done,
                        std::chrono::milliseconds pass = kPassSleep);

    bool stopRequested() const { return stop_.requested(); }
    StopToken& stopToken() { return stop_; }
    Clock& clock() { return clock_; }

private:
    Clock& clock_;
    StopToken& stop_;
};

} // namespace zarvex
