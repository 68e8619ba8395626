/*
 * Runs bounded waits that test the condition, check the shared stop token, pump events through the
 * clock and sleep, ending with Done, TimedOut or Stopped. The condition is tested before every
 * pass, so one that already holds returns Done without a pump.
 */
#include "platform/waiter.h"

#include <algorithm>

namespace zarvex {

WaitOutcome Waiter::forPasses(int passLimit, const std::function<bool()>& done) {
    for (int passes = 0; !done();) {
        if (stop_.requested())
            return WaitOutcome::Stopped;
        pump();
        sleep(kPassSleep);
        // Passes are counted from 1 here, so a limit of 0 or less never matches and the wait ends
        // only on done or a stop.
        if (++passes == passLimit)
            return WaitOutcome::TimedOut;
    }
    return WaitOutcome::Done;
}

WaitOutcome Waiter::forPassesPaced(int passLimit, const std::function<bool()>& done,
                                   const std::function<std::chrono::milliseconds()>& passTime) {
    for (int passes = 0; !done();) {
        if (stop_.requested())
            return WaitOutcome::Stopped;
        pump();
        const int ms = int(std::max<std::int64_t>(1, passTime().count()));
        // The last sleep is cut to what remains: with a limit of 10 and a passTime of 4, the
        // sleeps are 4, 4 and 2, and the third pass reaches 12 and times out.
        sleep(std::chrono::milliseconds(passLimit > 0 ? std::min(ms, passLimit - passes) : ms));
        passes += ms;
        if (passLimit > 0 && passes >= passLimit)
            return WaitOutcome::TimedOut;
    }
    return WaitOutcome::Done;
}

WaitOutcome Waiter::forTime(std::chrono::milliseconds limit, const std::function<bool()>& done,
                            std::chrono::milliseconds pass) {
    const std::int64_t deadline = clock_.nowMs() + limit.count();
    while (!done()) {
        const std::int64_t now = clock_.nowMs();
        // The deadline is tested before the stop, so a wait past its time reports TimedOut even
        // when a stop is also pending.
        if (now >= deadline)
            return WaitOutcome::TimedOut;
        if (stop_.requested())
            return WaitOutcome::Stopped;
        pump();
        sleep(std::min(pass, std::chrono::milliseconds(deadline - now)));
    }
    return WaitOutcome::Done;
}

} // namespace zarvex
