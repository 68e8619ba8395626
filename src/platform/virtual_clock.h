#pragma once
// Virtual time: a sleep moves the clock on at once, a pump runs the hooks (in-process
// links deliver there) and fires the timers that are due. Used by the simulated unit of
// `zarvex run --port sim` and by the tests.

#include "platform/clock.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace zarvex {

class VirtualClock : public Clock {
public:
    VirtualClock() = default;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    void processMessages() override;
    void sleep(std::chrono::milliseconds time) override { advance(time); }
    std::int64_t nowMs() const override { return now_; }
    std::unique_ptr<Timer> createTimer(std::chrono::milliseconds interval, bool enabled) override;

    void advance(std::chrono::milliseconds time) { now_ += std::max<std::int64_t>(time.count(), 0); }

    // Hooks run on every pump, before the timers.
    std::vector<std::function<void()>> onPump;

private:
    class VirtualTimer;
    std::int64_t now_ = 0;
    std::vector<VirtualTimer*> timers_;
};

} // namespace zarvex
