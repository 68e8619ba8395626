#pragma once
// The pieces every operation of the loader reaches: the shared state, the stop flag,
// the clock, the operator, the main window and the two links.

#include "platform/client_socket.h"
#include "platform/clock.h"
#include "platform/operator.h"
#include "platform/serial_port.h"
#include "script/loader_state.h"
#include "script/views.h"
#include "upload/progress.h"

namespace zarvex {

struct Context {
    LoaderState& state;
    Progress& progress;
    Clock& clock;
    Operator& op;
    MainView& view;
    SerialPort& port;
    ClientSocket& socket;

    void showStatus(const std::string& text) { view.showStatus(text); }
    void disableScriptButtons() { view.setScriptButtonsEnabled(false); }
    void enableScriptButtons() { view.setScriptButtonsEnabled(true); }
    void pump() { clock.processMessages(); }
    // Shows a message and keeps it as the last composed message.
    void showError(const std::string& text) {
        state.messageText = text;
        op.showMessage(text);
    }
};

} // namespace zarvex
