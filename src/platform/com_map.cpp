/*
 * Resolves a COM number to a device. comMapEntry gives the unresolved text, with a set
 * ZARVEX_COM<n> winning over the built-in ranges. comDevicePath turns a usb: text into a device by
 * matching it against the present serial ports.
 */
#include "platform/com_map.h"

#include "platform/system_ports.h"

#include <QByteArray>
#include <QFileInfo>
#include <QString>

namespace zarvex {

std::string comVariableName(int n) {
    return "ZARVEX_COM" + std::to_string(n);
}

ComMapEntry comMapEntry(int n) {
    if (n < kFirstComPort)
        return {};
    const QByteArray name = QByteArray::fromStdString(comVariableName(n));
    // A variable that is set but empty still wins, giving an empty text marked fromVariable, so
    // the port has no device.
    if (qEnvironmentVariableIsSet(name.constData()))
        return {qEnvironmentVariable(name.constData()).toStdString(), true};
    // For example, n=3 gives /dev/ttyS2, n=7 gives /dev/ttyUSB2 and n=12 gives /dev/ttyACM1.
    if (n <= 4)
        return {"/dev/ttyS" + std::to_string(n - 1), false};
    if (n <= 10)
        return {"/dev/ttyUSB" + std::to_string(n - 5), false};
    if (n <= kLastComPort)
        return {"/dev/ttyACM" + std::to_string(n - 11), false};
    return {};
}

std::string comDevicePath(int n) {
    const ComMapEntry entry = comMapEntry(n);
    if (!isUsbPortText(entry.text))
        return entry.text;
    std::string error;
    const auto selector = parseUsbSelector(entry.text, error);
    // A malformed usb: text or an ambiguous one gives an empty path.
    return selector ? pickPort(*selector, listSerialPorts(false)).device : std::string();
}

std::string canonicalDevicePath(const std::string& path) {
    if (path.empty())
        return {};
    return QFileInfo(QString::fromStdString(path)).canonicalFilePath().toStdString();
}

} // namespace zarvex
