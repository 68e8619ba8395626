#include "platform/waiter.h"

namespace zarvex {

WaitOutcome Waiter::forPasses(int passLimit, const std::function<bool()>& done) {
    for (int passes = 0; !done();) {
        if (stop_.requested())
            return WaitOutcome::Stopped;
        pump();
        sleep(1);
        if (++passes == passLimit)
            return WaitOutcome::TimedOut;
    }
    return WaitOutcome::Done;
}

WaitOutcome Waiter::forMs(int ms, const std::function<bool()>& done) {
    const std::int64_t deadline = clock_.nowMs() + ms;
    while (!done()) {
        if (clock_.nowMs() >= deadline)
            return WaitOutcome::TimedOut;
        if (stop_.requested())
            return WaitOutcome::Stopped;
        pump();
        sleep(1);
    }
    return WaitOutcome::Done;
}

} // namespace zarvex
