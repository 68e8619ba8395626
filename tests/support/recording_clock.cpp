#include "support/recording_clock.h"

namespace zarvex::test {

void RecordingClock::processMessages() {
    ++pumps;
    VirtualClock::processMessages();
}

void RecordingClock::sleep(std::chrono::milliseconds time) {
    const int ms = int(time.count());
    ++sleepCalls;
    if (ms == 1)
        ++oneMsSleeps;
    else
        longSleeps.push_back(ms);
    advance(time);
}

std::string RecordingClock::sleepTrace() const {
    std::string out;
    // Appended piece by piece: a literal put before a temporary string trips GCC 12's false
    // -Wrestrict at -O3 (GCC bug 105651).
    for (int ms : longSleeps) {
        if (!out.empty())
            out += ' ';
        out += std::to_string(ms);
    }
    return out;
}

} // namespace zarvex::test
