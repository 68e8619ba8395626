/*
 * Parses a usb: port text into a UsbSelector, matches it against listed PortFacts, and formats
 * ports for people. parseUsbSelector splits the text after the prefix on commas, and takeKey fills
 * one optional field per key, refusing repeats. pickPort runs matchingPorts over the listing and
 * yields a device only on exactly one match.
 */
#include "platform/port_identity.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace zarvex {

namespace {

// "0x0403", "0403" and "403" all give 0x0403. An empty text, a non-hex digit, or more than four
// digits after any 0x gives nullopt.
std::optional<std::uint16_t> readHexId(const std::string& value) {
    bool ok = false;
    QString digits = QString::fromStdString(value);
    if (digits.startsWith("0x", Qt::CaseInsensitive))
        digits = digits.mid(2);
    if (digits.isEmpty() || digits.size() > 4)
        return std::nullopt;
    const uint id = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return std::uint16_t(id);
}

// Takes one KEY=VALUE pair into `selector`; the reason when it cannot.
std::string takeKey(UsbSelector& selector, const std::string& key, const std::string& value) {
    const auto once = [&](bool given) {
        return given ? "the key " + key + " is given twice" : std::string();
    };
    if (key == "serial") {
        if (selector.serial)
            return once(true);
        selector.serial = value;
    } else if (key == "vid" || key == "pid") {
        // A reference to the selector's field, so vid and pid share the repeat check and the
        // parsing.
        auto& field = key == "vid" ? selector.vendorId : selector.productId;
        if (field)
            return once(true);
        field = readHexId(value);
        if (!field)
            return key + " takes 1 to 4 hex digits, not '" + value + "'";
    } else if (key == "location") {
        if (selector.location)
            return once(true);
        // Only the link name is kept, so a full by-path link and its bare name select the same
        // port.
        selector.location = linkName(value);
    } else {
        return "unknown key '" + key + "' (serial, vid, pid, location)";
    }
    return {};
}

bool hasLinkNamed(const std::vector<std::string>& links, const std::string& name) {
    return std::any_of(links.begin(), links.end(),
                       [&](const std::string& link) { return linkName(link) == name; });
}

} // namespace

bool isUsbPortText(const std::string& text) {
    return QString::fromStdString(text).startsWith(kUsbPrefix, Qt::CaseInsensitive);
}

std::optional<UsbSelector> parseUsbSelector(const std::string& text, std::string& error) {
    if (!isUsbPortText(text)) {
        error = "a usb: port starts with usb:";
        return std::nullopt;
    }
    UsbSelector selector;
    selector.text = text;
    // mid(4) drops the prefix in whatever case it was written. An empty rest splits into one empty
    // pair, which fails below.
    const QStringList pairs = QString::fromStdString(text).mid(4).split(',');
    for (const QString& pair : pairs) {
        const qsizetype eq = pair.indexOf('=');
        const std::string key = pair.left(eq).trimmed().toLower().toStdString();
        const std::string value = eq < 0 ? std::string() : pair.mid(eq + 1).trimmed().toStdString();
        // A pair without '=', or with nothing on either side after trimming, gets the general form
        // message, so "usb:serial=" fails here.
        if (eq < 0 || key.empty() || value.empty()) {
            error = text + ": give usb:KEY=VALUE[,KEY=VALUE...] with the keys serial, vid, pid, location";
            return std::nullopt;
        }
        if (const std::string why = takeKey(selector, key, value); !why.empty()) {
            error = text + ": " + why;
            return std::nullopt;
        }
    }
    return selector;
}

bool portMatches(const UsbSelector& s, const PortFacts& port) {
    // An absent key accepts every port, so "usb:vid=0403" matches every adapter with that vendor
    // id. Ids compare as optionals, so a port without an id never matches a given one.
    return (!s.serial || *s.serial == port.serialNumber) && (!s.vendorId || s.vendorId == port.vendorId) &&
           (!s.productId || s.productId == port.productId) &&
           (!s.location || hasLinkNamed(port.byPath, *s.location));
}

std::vector<PortFacts> matchingPorts(const UsbSelector& selector, const std::vector<PortFacts>& ports) {
    std::vector<PortFacts> found;
    std::copy_if(ports.begin(), ports.end(), std::back_inserter(found),
                 [&](const PortFacts& port) { return portMatches(selector, port); });
    return found;
}

PortPick pickPort(const UsbSelector& selector, const std::vector<PortFacts>& ports) {
    const std::vector<PortFacts> found = matchingPorts(selector, ports);
    PortPick pick;
    pick.matches = int(found.size());
    // matches counts every hit, so callers can tell none from several. Two hits give "2 serial
    // ports match usb:vid=0403: /dev/ttyUSB0, /dev/ttyUSB1".
    if (found.size() == 1) {
        pick.device = found.front().device;
    } else if (found.empty()) {
        pick.error = "no serial port matches " + selector.text;
    } else {
        pick.error = std::to_string(found.size()) + " serial ports match " + selector.text + ":";
        for (std::size_t i = 0; i < found.size(); ++i)
            pick.error += (i == 0 ? " " : ", ") + found[i].device;
    }
    return pick;
}

std::string hexId(std::uint16_t id) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", unsigned(id));
    return text;
}

std::string linkName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string portLine(const PortFacts& port) {
    std::string line = port.device;
    // The ids show only when both are known, and only the first by-path link is named.
    if (port.comNumber > 0)
        line += "  COM" + std::to_string(port.comNumber);
    if (port.vendorId && port.productId)
        line += "  usb " + hexId(*port.vendorId) + ":" + hexId(*port.productId);
    if (!port.serialNumber.empty())
        line += "  serial=" + port.serialNumber;
    if (!port.byPath.empty())
        line += "  location=" + linkName(port.byPath.front());
    return line;
}

std::string portStateText(const PortFacts& port) {
    // Access is checked first, so a port this user cannot open reads "no access" even when busy.
    if (!port.accessible)
        return "no access";
    return port.busy ? "busy" : "free";
}

std::string productText(const PortFacts& port) {
    if (port.manufacturer.empty())
        return port.product;
    return port.product.empty() ? port.manufacturer : port.manufacturer + " " + port.product;
}

std::string usbIdText(const PortFacts& port) {
    if (!port.vendorId && !port.productId)
        return {};
    return (port.vendorId ? hexId(*port.vendorId) : "?") + ":" +
           (port.productId ? hexId(*port.productId) : "?");
}

} // namespace zarvex
