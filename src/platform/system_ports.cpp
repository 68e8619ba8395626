/*
 * Builds the device list as a map keyed by canonical device path, so each device appears once and
 * the result comes out sorted by path. Facts arrive in a set order: what QSerialPortInfo reports,
 * then the by-id and by-path links, then COM numbers, because a usb: mapping is matched against
 * the facts already gathered. Devices are probed for being busy only when asked, after the list is
 * complete.
 */
#include "platform/system_ports.h"

#include "platform/com_map.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <fcntl.h>
#include <map>
#include <termios.h>
#include <unistd.h>

namespace zarvex {

namespace {

using FactsByDevice = std::map<std::string, PortFacts>;

PortFacts& factsOf(FactsByDevice& ports, const std::string& device) {
    // The first lookup of a path creates its entry; setting device here gives every entry its own
    // key.
    PortFacts& facts = ports[device];
    facts.device = device;
    return facts;
}

void addKnownPorts(FactsByDevice& ports) {
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const std::string device = canonicalDevicePath(info.systemLocation().toStdString());
        if (device.empty())
            continue;
        PortFacts& facts = factsOf(ports, device);
        if (info.hasVendorIdentifier())
            facts.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            facts.productId = info.productIdentifier();
        facts.serialNumber = info.serialNumber().toStdString();
        facts.manufacturer = info.manufacturer().toStdString();
        facts.product = info.description().toStdString();
    }
}

// `links` picks the list of the facts that the link is added to, byId or byPath; the link's own
// path is stored, not its target, in name order.
void addLinks(FactsByDevice& ports, const QString& folder, std::vector<std::string> PortFacts::*links) {
    const QDir dir(folder);
    for (const QFileInfo& link :
         dir.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!link.isSymLink())
            continue;
        const std::string device = canonicalDevicePath(link.absoluteFilePath().toStdString());
        if (!device.empty())
            (factsOf(ports, device).*links).push_back(link.absoluteFilePath().toStdString());
    }
}

void noteComNumber(PortFacts& facts, int n, const ComMapEntry& entry) {
    // The first number noted is kept. Plain mappings are noted in ascending order before any usb:
    // one, so a device named by both COM3 and COM5 gets 3.
    if (facts.comNumber != 0)
        return; // the lowest number that maps to it
    facts.comNumber = n;
    if (entry.fromVariable)
        facts.comVariable = comVariableName(n);
}

// COM numbers last: a usb: mapping is matched against the facts gathered so far.
void addComNumbers(FactsByDevice& ports) {
    std::vector<std::pair<int, ComMapEntry>> usbEntries;
    for (int n = kFirstComPort; n <= kLastComPort; ++n) {
        const ComMapEntry entry = comMapEntry(n);
        if (isUsbPortText(entry.text)) {
            usbEntries.emplace_back(n, entry);
            continue;
        }
        const std::string device = canonicalDevicePath(entry.text);
        if (!device.empty())
            noteComNumber(factsOf(ports, device), n, entry);
    }
    std::vector<PortFacts> list;
    for (const auto& [device, facts] : ports)
        list.push_back(facts);
    // A selector that does not parse, or picks no device, leaves its COM number unassigned; the
    // parse error is not reported.
    for (const auto& [n, entry] : usbEntries) {
        std::string error;
        const auto selector = parseUsbSelector(entry.text, error);
        const PortPick pick = selector ? pickPort(*selector, list) : PortPick{};
        if (!pick.device.empty())
            noteComNumber(ports[pick.device], n, entry);
    }
}

} // namespace

void checkPortBusy(PortFacts& facts) {
    facts.accessible = ::access(facts.device.c_str(), R_OK | W_OK) == 0;
    // A device this process may not read and write is not opened, and busy is left as it was.
    if (!facts.accessible)
        return;
    QSerialPort probe;
    probe.setPortName(QString::fromStdString(facts.device));
    // After the access check has passed, a permission error on opening is taken as another program
    // holding the device; other errors leave busy unchanged.
    if (probe.open(QIODevice::ReadWrite))
        probe.close();
    else
        facts.busy = probe.error() == QSerialPort::PermissionError;
}

std::string serialLinksFolder() {
    const QString folder = qEnvironmentVariable("ZARVEX_SERIAL_LINKS");
    // An empty variable counts as unset.
    return folder.isEmpty() ? "/dev/serial" : folder.toStdString();
}

std::vector<PortFacts> listSerialPorts(bool busy) {
    FactsByDevice ports;
    addKnownPorts(ports);
    const QString folder = QString::fromStdString(serialLinksFolder());
    addLinks(ports, folder + "/by-id", &PortFacts::byId);
    addLinks(ports, folder + "/by-path", &PortFacts::byPath);
    addComNumbers(ports);
    std::vector<PortFacts> list;
    for (auto& [device, facts] : ports) {
        if (busy)
            checkPortBusy(facts);
        list.push_back(std::move(facts));
    }
    return list;
}

bool isTerminalDevice(const std::string& path) {
    // O_NONBLOCK keeps open() from blocking while a serial line waits for carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios settings{};
    // tcgetattr succeeds only on a terminal device, which is the whole test.
    const bool terminal = ::tcgetattr(fd, &settings) == 0;
    ::close(fd);
    return terminal;
}

} // namespace zarvex
