#pragma once
// A serial port whose device went away (an adapter unplugged, a unit that re-enumerates
// after entering its loader) is waited for and reopened with the same settings, so the
// exchange in progress can go on. The wait goes through the Waiter: Stop, Esc, Ctrl-C
// and SIGTERM end it at once. A port that does not come back in time fails the run. The
// wait and the return are published (LinkWaitingEvent, LinkBackEvent).

#include "link/link_context.h"

#include <chrono>
#include <functional>
#include <string>

namespace zarvex {

class SerialRecovery {
public:
    // The wait the loader gives a lost port unless told otherwise.
    static constexpr int kDefaultSeconds = 15;
    static constexpr std::chrono::milliseconds kLookEveryMs{100};
    static constexpr const char* kWaitingStatus = "Serial port lost; waiting for it to come back...";

    explicit SerialRecovery(LinkContext& ctx) : ctx_(ctx) {}

    // How long a lost port is waited for; 0 turns recovery off.
    int seconds = 0;
    // Where the unit is now: the device to open, empty while it is away. Unset: the
    // device of the port's own number (its path, or the COM map's), once it exists.
    std::function<std::string()> locate;

    // The port went away, recovery is on and no stop stands.
    bool wanted() const;
    // Waits for the unit and reopens the port: Done when it is open again, Stopped on a
    // stop, TimedOut when the wait ran out (then the run has failed with a message).
    WaitOutcome recover();

private:
    std::string whereNow() const;

    LinkContext& ctx_;
};

} // namespace zarvex
