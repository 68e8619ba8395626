#pragma once
// COM port numbers on Linux. COM 1-4 are /dev/ttyS0-3, COM 5-10 /dev/ttyUSB0-5 and
// COM 11-16 /dev/ttyACM0-5. The environment variable ZARVEX_COM<n> replaces the device
// of COM n (any n from 1 up): a device path, or a usb: port text (usb:serial=FT1234)
// that picks the one device with those facts; set to an empty value it takes the port away.

#include <string>

namespace zarvex {

constexpr int kFirstComPort = 1;
constexpr int kLastComPort = 16;
// The number a device path given by itself is opened under: one past the COM ports.
constexpr int kDevicePathPort = 17;

// What the map says for COM n, unresolved: a device path, a usb: text or nothing.
struct ComMapEntry {
    std::string text;
    bool fromVariable = false; // ZARVEX_COM<n> set it
};
ComMapEntry comMapEntry(int n);
// "ZARVEX_COM<n>".
std::string comVariableName(int n);

// The device path of COM n as configured (not checked for existence; a usb: text is
// matched against the devices present); empty when n has no device.
std::string comDevicePath(int n);

// The canonical path of a device (symlinks and relative parts resolved), so that two
// names of one port lead to one lock; empty when the path does not exist.
std::string canonicalDevicePath(const std::string& path);

} // namespace zarvex
