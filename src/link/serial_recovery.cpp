/*
 * Decides whether a lost serial port is worth waiting for, and waits for it. recover() runs the
 * Waiter's timed wait, looks for the device at most once every kLookEveryMs, and reopens the port
 * as soon as a device path appears. It publishes the wait and the return, or fails the run when
 * time runs out.
 */
#include "link/serial_recovery.h"

#include "platform/com_map.h"

#include <cstdint>

namespace zarvex {

bool SerialRecovery::wanted() const {
    return seconds > 0 && ctx_.port.wentAway() && !ctx_.port.isOpen() && !ctx_.stopRequested();
}

std::string SerialRecovery::whereNow() const {
    if (locate)
        return locate();
    const SerialPort& port = ctx_.port;
    return canonicalDevicePath(port.devicePath(port.comNumber()));
}

WaitOutcome SerialRecovery::recover() {
    SerialPort& port = ctx_.port;
    Clock& clock = ctx_.wait.clock();
    // Read before the wait; only the time-out message uses it.
    const std::string name = port.devicePath(port.comNumber());
    ctx_.showStatus(kWaitingStatus);
    ctx_.publish(LinkWaitingEvent{seconds});
    const std::int64_t start = clock.nowMs();
    std::int64_t nextLook = start;
    std::string device;
    const WaitOutcome outcome = ctx_.wait.forTime(std::chrono::seconds(seconds), [&] {
        // nextLook spaces the looks kLookEveryMs apart; the first comes at once, since nextLook
        // starts equal to start.
        if (clock.nowMs() < nextLook)
            return false;
        nextLook = clock.nowMs() + kLookEveryMs.count();
        device = whereNow();
        // An empty device means the unit is still away, so no open is tried.
        return !device.empty() && port.open(nullptr);
    });
    if (outcome == WaitOutcome::Done) {
        ctx_.showStatus("Serial port back: " + device);
        ctx_.publish(LinkBackEvent{device, double(clock.nowMs() - start) / 1000.0});
    } else if (outcome == WaitOutcome::TimedOut) {
        ctx_.failRun(ErrorCode::LinkLost, "Error! Serial port lost: " + name + " did not come back within " +
                                              std::to_string(seconds) + " s.");
    }
    return outcome;
}

} // namespace zarvex
