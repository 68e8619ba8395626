#pragma once
// What every part of the link reaches: its state, the waits, the operator, the two
// devices and the event bus. The upload and the script engine build on the same.
// Messages, status texts and failures go out through here, so that each is shown and
// published at once; the displays follow the link through the bus (status texts, busy,
// script ready, the link's status, what the unit sends, the steps of opening a link),
// never set by it.

#include "events/events.h"
#include "link/link_state.h"
#include "platform/client_socket.h"
#include "platform/operator.h"
#include "platform/serial_port.h"
#include "platform/waiter.h"

#include <string>

namespace zarvex {

struct LinkContext {
    LinkState& state;
    Waiter& wait;
    Operator& op;
    SerialPort& port;
    ClientSocket& socket;
    EventBus& events;

    // The status line's text; a single blank clears it.
    void showStatus(const std::string& text) { publish(StatusEvent{text}); }
    void setScriptReady(bool ready) { publish(ScriptReadyEvent{ready}); }
    void setBusy(bool busy) { publish(BusyEvent{busy}); }
    // Changes what is shown of the link, then publishes the whole of it.
    template <class Change> void changeLinkStatus(Change change) {
        change(state.shown);
        publish(state.shown);
    }
    // A message for the operator, at the level its sender gives it (never read from its words).
    void showMessage(MessageLevel level, const std::string& text) {
        publish(MessageEvent{level, text});
        op.showMessage(text);
    }
    void showInfo(const std::string& text) { showMessage(MessageLevel::Info, text); }
    void showError(const std::string& text) { showMessage(MessageLevel::Error, text); }
    // A failure, reported where it was detected: its message, then its event. Returned for
    // the caller's outcome.
    Failure reportFailure(ErrorCode code, const std::string& text) {
        Failure failure{code, text};
        showError(text);
        publish(FailureEvent{failure});
        return failure;
    }
    // A failure that ends the run in progress: reported, then the stop.
    Failure failRun(ErrorCode code, const std::string& text) {
        Failure failure = reportFailure(code, text);
        wait.stopToken().request();
        return failure;
    }
    bool stopRequested() const { return wait.stopRequested(); }
    void publish(const Event& event) { events.publish(event); }
};

} // namespace zarvex
