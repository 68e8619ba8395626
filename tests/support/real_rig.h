#pragma once
// The loader's link on the real platform layer (Qt's event loop, a real serial port and
// TCP client) with a scripted operator and recording windows, for the tests and
// benchmarks that talk to zarvex-unit over a pseudo-terminal or loopback TCP.

#include "link/link.h"
#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "support/fake_views.h"
#include "upload/progress.h"

namespace zarvex::test {

struct RealRig {
    LinkState state;
    QtClock clock;
    StopToken stop;
    Waiter wait{clock, stop};
    QtSerialPort port{clock};
    QtClientSocket socket;
    ScriptedOperator op;
    RecordingView view;
    RecordingProgress progressDisplay;
    Progress progress{wait, progressDisplay};
    LinkContext ctx{state, wait, op, view, port, socket};
    Link link{ctx};
};

} // namespace zarvex::test
