#pragma once
// Virtual time for fast tests: sleeps advance the clock at once and are recorded, pumps
// fire due timers and let the fakes deliver what the unit has sent.

#include "platform/virtual_clock.h"

#include <string>
#include <vector>

namespace zarvex::test {

class RecordingClock : public VirtualClock {
public:
    void processMessages() override;
    void sleep(std::chrono::milliseconds time) override;

    // What was waited: every sleep of more than 1 ms in order, and totals.
    std::vector<int> longSleeps;
    long sleepCalls = 0;
    long oneMsSleeps = 0;
    long pumps = 0;
    // Sleeps longer than 1 ms with the virtual time at which each began.
    std::string sleepTrace() const;
};

} // namespace zarvex::test
