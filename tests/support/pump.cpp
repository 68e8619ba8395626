/*
 * Polls a condition against a deadline on the clock, pumping events and sleeping 1 ms between
 * checks. A final check at the deadline still counts a condition that turned true meanwhile.
 */
#include "pump.h"

namespace zarvex::test {

bool pumpUntil(QtClock& clock, const std::function<bool()>& done, int boundMs) {
    const std::int64_t deadline = clock.nowMs() + boundMs;
    while (!done()) {
        if (clock.nowMs() >= deadline)
            return done();
        clock.processMessages();
        clock.sleep(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace zarvex::test
