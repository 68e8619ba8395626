#include "platform/waiter.h"

namespace zarvex {

WaitOutcome Waiter::forPasses(int passLimit, const std::function<bool()>& done) {
    for (int passes = 0; !done();) {
        if (stop_.requested())
            return WaitOutcome::Stopped;
        pump();
        sleep(kPassSleep);
        if (++passes == passLimit)
            return WaitOutcome::TimedOut;
    }
    return WaitOutcome::Done;
}

WaitOutcome Waiter::forTime(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const std::int64_t deadline = clock_.nowMs() + limit.count();
    while (!done()) {
        if (clock_.nowMs() >= deadline)
            return WaitOutcome::TimedOut;
        if (stop_.requested())
            return WaitOutcome::Stopped;
        pump();
        sleep(kPassSleep);
    }
    return WaitOutcome::Done;
}

} // namespace zarvex
