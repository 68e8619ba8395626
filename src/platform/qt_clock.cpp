/*
 * Puts Qt's event loop, a blocking sleep and a millisecond count since construction behind the
 * Clock interface, and wraps repeating QTimers as Timers. Each QtTimer keeps its own enabled flag
 * and interval, and every change goes through restart(), which runs the QTimer only while it is
 * enabled with a positive interval.
 */
#include "platform/qt_clock.h"

#include <QCoreApplication>
#include <QThread>

namespace zarvex {

QtTimer::QtTimer(std::chrono::milliseconds interval, bool enabled) : interval_(interval), enabled_(enabled) {
    timer_.setSingleShot(false);
    QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
        // A copy runs, so that a handler may replace itself or destroy its timer.
        if (auto handler = onTimer)
            handler();
    });
    // Applies the initial state, so a disabled timer or an interval of 0 stays stopped.
    restart();
}

void QtTimer::setEnabled(bool on) {
    enabled_ = on;
    restart();
}

void QtTimer::setInterval(std::chrono::milliseconds interval) {
    interval_ = interval;
    restart();
}

void QtTimer::restart() {
    if (enabled_ && interval_.count() > 0)
        timer_.start(interval_); // start() on a running QTimer restarts the interval
    else
        timer_.stop();
}

QtClock::QtClock() {
    elapsed_.start();
}

void QtClock::processMessages() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void QtClock::sleep(std::chrono::milliseconds time) {
    // A zero or negative wait returns at once rather than becoming a huge unsigned count.
    if (time.count() > 0)
        QThread::msleep(static_cast<unsigned long>(time.count()));
}

std::int64_t QtClock::nowMs() const {
    return elapsed_.elapsed();
}

std::unique_ptr<Timer> QtClock::createTimer(std::chrono::milliseconds interval, bool enabled) {
    return std::make_unique<QtTimer>(interval, enabled);
}

} // namespace zarvex
