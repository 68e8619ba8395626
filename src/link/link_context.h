#pragma once
// What every part of the link reaches: its state, the waits, the operator, the terminal,
// the two devices and the event bus. The upload and the script engine build on the same.
// The displays follow the link through the bus: status texts, busy, script ready and the
// link's status are published here, never set on a window.

#include "events/events.h"
#include "link/link_state.h"
#include "link/terminal.h"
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
    Terminal& terminal;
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
    void showError(const std::string& text) { op.showMessage(text); }
    // A failure that ends the run in progress: the message, then the stop.
    void failRun(const std::string& text) {
        showError(text);
        wait.stopToken().request();
    }
    bool stopRequested() const { return wait.stopRequested(); }
    void publish(const Event& event) { events.publish(event); }
};

} // namespace zarvex
