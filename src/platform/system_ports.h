#pragma once
// The serial devices of this computer with their facts: every device QSerialPortInfo
// knows, every target of a by-id or by-path link and every device the COM map names.
// The one place that looks at real devices; everything that judges the list takes it as
// a parameter.

#include "platform/port_identity.h"

#include <functional>
#include <string>
#include <vector>

namespace zarvex {

// The folder with by-id/ and by-path/: $ZARVEX_SERIAL_LINKS when set (tests use their own
// folder), else /dev/serial.
std::string serialLinksFolder();

// Sorted by device path. With `checkBusy` each device is opened and closed again to see
// whether another program holds it (nothing is written); without, nothing is opened.
std::vector<PortFacts> listSerialPorts(bool checkBusy);

// Sets `accessible` and `busy` of one listed device: opens it and closes it again.
void checkPortBusy(PortFacts& facts);

// True when `path` is a terminal device (a serial port or a pseudo-terminal): opened without
// becoming the controlling terminal and asked for its line settings. Only for a device that
// could not be opened as a port already: opening may change its modem lines.
bool isTerminalDevice(const std::string& path);

// Where a listing comes from; tests hand in a made-up one.
using PortLister = std::function<std::vector<PortFacts>()>;

} // namespace zarvex
