#pragma once
// The loader on the real platform layer (Qt's event loop, a real serial port and TCP
// client) with a scripted operator and recording windows, for the tests and benchmarks
// that talk to zarvex-unit over a pseudo-terminal or loopback TCP.

#include "platform/qt_client_socket.h"
#include "platform/qt_clock.h"
#include "platform/qt_serial_port.h"
#include "support/loader_rig.h"

namespace zarvex::test {

struct QtPlatform {
    using Clock = QtClock;
    using SerialPort = QtSerialPort;
    using ClientSocket = QtClientSocket;
};

using RealRig = LoaderRig<QtPlatform, RecordingViews>;

} // namespace zarvex::test
