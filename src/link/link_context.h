#pragma once
// What every part of the link reaches: its state, the waits, the operator, the main
// window, the two devices and the event bus. The upload and the script engine build on the
// same. Messages, status texts and failures go out through here, so that each is shown and
// published at once.

#include "events/events.h"
#include "link/link_state.h"
#include "platform/client_socket.h"
#include "platform/operator.h"
#include "platform/serial_port.h"
#include "platform/views.h"
#include "platform/waiter.h"

#include <string>

namespace zarvex {

struct LinkContext {
    LinkState& state;
    Waiter& wait;
    Operator& op;
    MainView& view;
    SerialPort& port;
    ClientSocket& socket;
    EventBus& events;

    // The status line; published as well, for whoever follows the run.
    void showStatus(const std::string& text) {
        view.showStatus(text);
        publish(StatusEvent{text});
    }
    void enableScriptButtons() { view.setScriptButtonsEnabled(true); }
    void disableScriptButtons() { view.setScriptButtonsEnabled(false); }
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
