#include "app/loader/loader_program.h"

#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "platform/switchable_serial_port.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

namespace zarvex {

namespace {

// Ends the process at once, also from inside a running script or upload, as closing
// the main window does. The loader has closed its links already.
[[noreturn]] void exitNow(int status) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

int runLoaderProgram(QCoreApplication& app, ViewSet& views) {
    try {
        QtClock clock;
        QtSerialPort local(clock);
        // The windows may put a remote port or the simulated unit behind the loader's port.
        SwitchableSerialPort port(clock, local);
        QtClientSocket socket;
        LoaderApp loader({clock, port, socket, views.op()}, views.parts(), exitNow);
        // Destroyed before the loader, also when an exception leaves: the views let go of its events.
        struct StopViews {
            ViewSet& views;
            ~StopViews() { views.stop(); }
        } stopViews{views};
        views.offerOtherPorts(port, local);
        views.start(loader);
        app.exec();
    } catch (const std::exception& e) {
        views.op().showMessage(e.what());
    }
    return 0;
}

} // namespace zarvex
