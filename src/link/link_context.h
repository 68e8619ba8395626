#pragma once
// What every part of the link reaches: its state, the waits, the operator, the main
// window and the two devices. The upload and the script engine build on the same.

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

    void showStatus(const std::string& text) { view.showStatus(text); }
    void enableScriptButtons() { view.setScriptButtonsEnabled(true); }
    void disableScriptButtons() { view.setScriptButtonsEnabled(false); }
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
