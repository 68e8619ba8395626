#pragma once
// The progress window's logic and the system's stop flag. `cancelRequested` stops the
// running transfer and the running script; any part that detects a failure during a
// run sets it to 1.

#include "platform/clock.h"
#include "script/views.h"

#include <cstdint>

namespace zarvex {

class Progress {
public:
    Progress(Clock& clock, ProgressDisplay& display) : clock_(clock), display_(display) {}

    std::int32_t cancelRequested = 0;

    void show(std::int32_t blocks, const ImageRecord& image) {
        cancelRequested = 0;
        display_.showFacts(image, blocks > 0 ? blocks : 1);
        clock_.processMessages();
    }
    void step() { display_.step(); }
    void hide() {
        display_.resetAndHide();
        clock_.processMessages();
    }
    void cancel() { cancelRequested = 1; }

private:
    Clock& clock_;
    ProgressDisplay& display_;
};

} // namespace zarvex
