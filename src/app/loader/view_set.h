#pragma once
// Everything a run shows the operator and asks of them: the main window, the progress
// window, the Ethernet dialog, the information window and the message boxes. The
// windowed run has its Qt windows here, shown by a presenter from the loader's events;
// the headless run prints.

#include "app/loader/loader_app.h"

namespace zarvex {

class QtSerialPort;
class SwitchableSerialPort;

class ViewSet {
public:
    virtual ~ViewSet() = default;
    virtual ViewParts parts() = 0;
    virtual Operator& op() = 0;
    // The loader's serial port, with the computer's own behind it, for views that offer
    // other ports; called before start(). The headless views have no use for it.
    virtual void offerOtherPorts(SwitchableSerialPort& port, QtSerialPort& local) {
        (void)port;
        (void)local;
    }
    // Connects the views to the logic and sets the run going inside the event loop:
    // the main window's first show, or headless a queued call, runs the start-up sequence.
    virtual void start(LoaderApp& app) = 0;
    // Stops following the loader's events; called before the loader goes.
    virtual void stop() = 0;
};

} // namespace zarvex
