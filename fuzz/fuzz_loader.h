#pragma once
// The loader's link, upload and script engine over the in-process fakes and virtual time,
// for the fuzz targets: built fresh for every input, no window, no device, no files of its
// own. A budget of virtual time and pumps ends every input: past it the stop token is set
// at every pump, as an operator's Stop would be.

#include "link/link.h"
#include "script/load_commands.h"
#include "script/script_engine.h"
#include "support/fake_links.h"
#include "support/fake_views.h"
#include "support/recording_clock.h"
#include "upload/progress.h"
#include "upload/uploader.h"

#include <cstdint>

namespace zarvex::fuzz {

// Virtual time in coarse steps: every 1 ms sleep of a wait's pass moves the clock on by
// `stepMs`, as a slow or busy machine would. Waits bounded by time (prompt waits, the
// command timer) then run out in a few hundred pumps instead of many thousands, so that
// their time-out paths are reached cheaply.
// A run that goes on far past its Stop (a loop of sleeps without a pump, such as _DY's)
// is ended by this exception from the clock, caught by the fuzz target.
struct RunOverBudget {};

class CoarseClock : public test::RecordingClock {
public:
    int stepMs = 1;
    std::int64_t hardLimitMs = INT64_MAX;
    void sleep(std::chrono::milliseconds time) override {
        if (nowMs() > hardLimitMs)
            throw RunOverBudget{};
        RecordingClock::sleep(time == std::chrono::milliseconds(1) ? std::chrono::milliseconds(stepMs)
                                                                   : time);
    }
};

struct FuzzLoader {
    LinkState state;
    CoarseClock clock;
    StopToken stop;
    Waiter wait{clock, stop};
    test::FakeSerialPort port{clock};
    test::FakeClientSocket socket{clock};
    test::ScriptedOperator op;
    test::RecordingView view;
    test::RecordingProgress progressDisplay;
    Progress progress{wait, progressDisplay};
    EventBus events;
    LinkContext ctx{state, wait, op, port, socket, events};
    Link link{ctx};

    // Sets the stop token at every pump once `budgetMs` of virtual time or `budgetPumps`
    // pumps have passed. A wait that never ends costs one pump per pass, so the pump
    // budget sets the cost of the slowest inputs. A run still going at twice either
    // budget ends with RunOverBudget.
    void limitRun(std::int64_t budgetMs, long budgetPumps) {
        clock.hardLimitMs = 2 * budgetMs;
        clock.onPump.push_back([this, budgetMs, budgetPumps] {
            if (clock.nowMs() > budgetMs || clock.pumps > budgetPumps)
                stop.request();
            if (clock.nowMs() > 2 * budgetMs || clock.pumps > 2 * budgetPumps)
                throw RunOverBudget{};
        });
    }
};

// The loader with its script engine; scripts name files relative to the working folder.
struct FuzzEngine : FuzzLoader {
    ScriptState script;
    ImageRecord image;
    UploadSettings uploadSettings;
    Uploader uploader{ctx, link, progress, image, uploadSettings};
    LoadCommands loads{ctx, link, uploader, script, image, uploadSettings};
    ScriptEngine engine{ctx, link, loads, script};

    FuzzEngine() { state.prompts.awaited = state.prompts.loader; }
};

} // namespace zarvex::fuzz
