#pragma once
// Virtual time: a sleep moves the clock on at once, a pump runs the hooks (in-process
// links deliver there) and fires the timers that are due. Used by the simulated unit of
// `zarvex run --port sim` and by the tests.

#include "platform/clock.h"

#include <functional>
#include <vector>

namespace zarvex {

class VirtualClock : public Clock {
public:
    VirtualClock() = default;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    void processMessages() override;
    void sleep(int ms) override { advance(ms); }
    std::int64_t nowMs() const override { return now_; }
    std::unique_ptr<Timer> createTimer(int intervalMs, bool enabled) override;

    void advance(int ms) { now_ += ms > 0 ? ms : 0; }

    // Hooks run on every pump, before the timers.
    std::vector<std::function<void()>> onPump;

private:
    class VirtualTimer;
    std::int64_t now_ = 0;
    std::vector<VirtualTimer*> timers_;
};

} // namespace zarvex
