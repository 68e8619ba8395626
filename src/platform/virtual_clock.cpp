#include "platform/virtual_clock.h"

#include <algorithm>
#include <array>

namespace zarvex {

class VirtualClock::VirtualTimer : public Timer {
public:
    VirtualTimer(VirtualClock& clock, std::chrono::milliseconds interval, bool on)
        : clock_(clock), interval_(interval.count()) {
        clock_.timers_.push_back(this);
        setEnabled(on);
    }
    ~VirtualTimer() override {
        auto& t = clock_.timers_;
        t.erase(std::remove(t.begin(), t.end(), this), t.end());
    }
    void setEnabled(bool on) override {
        enabled_ = on;
        if (on)
            due_ = clock_.nowMs() + interval_;
    }
    bool enabled() const override { return enabled_; }
    void setInterval(std::chrono::milliseconds interval) override {
        interval_ = interval.count();
        if (enabled_)
            due_ = clock_.nowMs() + interval_;
    }
    std::chrono::milliseconds interval() const override { return std::chrono::milliseconds(interval_); }

    void fireIfDue() {
        if (!enabled_ || clock_.nowMs() < due_)
            return;
        due_ = clock_.nowMs() + interval_;
        if (onTimer)
            onTimer();
    }

private:
    VirtualClock& clock_;
    std::int64_t interval_;
    bool enabled_ = false;
    std::int64_t due_ = 0;
};

void VirtualClock::processMessages() {
    // Handlers pump again (modal waits, nested exchanges); deliver on every level but
    // never re-enter the same timer from inside its own handler.
    for (auto& hook : onPump)
        hook();
    // A handler may remove timers: walk a copy and skip those gone. The copy lives on the
    // stack while there are few timers, since this runs once per virtual millisecond.
    constexpr std::size_t kFew = 16;
    std::array<VirtualTimer*, kFew> few{};
    std::vector<VirtualTimer*> many;
    const std::size_t count = timers_.size();
    VirtualTimer* const* snapshot = few.data();
    if (count <= kFew)
        std::copy(timers_.begin(), timers_.end(), few.begin());
    else
        snapshot = (many = timers_).data();
    for (std::size_t i = 0; i < count; ++i)
        if (std::find(timers_.begin(), timers_.end(), snapshot[i]) != timers_.end())
            snapshot[i]->fireIfDue();
}

std::unique_ptr<Timer> VirtualClock::createTimer(std::chrono::milliseconds interval, bool enabled) {
    return std::make_unique<VirtualTimer>(*this, interval, enabled);
}

} // namespace zarvex
