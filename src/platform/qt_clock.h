#pragma once
// The real clock and pump: Qt's event loop, a blocking sleep and a monotonic time
// source. Timers are QTimers whose handlers run inside processMessages().

#include "platform/clock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace zarvex {

// A repeating timer as the loader counts on it: switching it on restarts the interval, a new interval
// restarts a running timer, and an interval of 0 or less keeps it from firing (QTimer would fire on every
// pass of the loop).
class QtTimer : public Timer {
public:
    QtTimer(std::chrono::milliseconds interval, bool enabled);
    void setEnabled(bool on) override;
    bool enabled() const override { return enabled_; }
    void setInterval(std::chrono::milliseconds interval) override;
    std::chrono::milliseconds interval() const override { return interval_; }

private:
    void restart();

    QTimer timer_;
    std::chrono::milliseconds interval_{0};
    bool enabled_ = false;
};

class QtClock : public Clock {
public:
    QtClock();
    void processMessages() override;
    void sleep(std::chrono::milliseconds time) override;
    std::int64_t nowMs() const override;
    std::unique_ptr<Timer> createTimer(std::chrono::milliseconds interval, bool enabled) override;

private:
    QElapsedTimer elapsed_;
};

} // namespace zarvex
