#pragma once
// Ctrl-C in a run without a window does what the window's Stop action does: it asks the
// running script or upload to stop before its next line or block. A second Ctrl-C while
// that stop stands (the run's stop token is still set) ends the program at once, or hands
// the end over to onSecond; a run clears its token when it starts, so each run counts
// afresh. Signals that pile up before the event loop has read them (two, or three with
// onSecond) end the program at once too, so that a loop that no longer runs can still be
// left.

#include "platform/waiter.h"

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace zarvex {

struct InterruptActions {
    // Asks the run to stop; runs on the UI thread, inside a pump.
    std::function<void()> onStop;
    // The status of an end at once; negative: 128 + the signal's number.
    int twiceStatus = 0;
    // When set, SIGHUP is handled too, and SIGTERM and SIGHUP call this after onStop
    // (with the signal) instead of counting as a Ctrl-C.
    std::function<void(int signal)> onTerminate;
    // When set, the second signal of a run calls this instead of ending at once; it never
    // returns (it writes what the run leaves behind, then ends the program).
    std::function<void(int signal)> onSecond;
};

class InterruptStop : public QObject {
    Q_OBJECT
public:
    // Installs the handlers of SIGINT and SIGTERM (and SIGHUP, see onTerminate); `stop`
    // is the token onStop sets.
    InterruptStop(const StopToken& stop, InterruptActions actions);
    ~InterruptStop() override;

    // The last signal that asked for a stop (SIGINT, SIGTERM or SIGHUP); 0 while none has come.
    static int signalSeen();

private:
    void drain();
    [[noreturn]] void endNow(int signal);

    const StopToken& stop_;
    InterruptActions actions_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace zarvex
