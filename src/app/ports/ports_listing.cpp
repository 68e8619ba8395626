/*
 * Turns the port list into its two outputs. portsJson builds one object per port with portJson,
 * where an empty text, a missing USB id, a COM number of 0 or less and an absent probe all become
 * null. portsTable writes a head line per port, then one indented line for each fact the port has.
 */
#include "app/ports/ports_listing.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace zarvex {

namespace {

QJsonValue textOrNull(const std::string& value) {
    return value.empty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromStdString(value));
}

// Ids are written as hexId formats them; the usage text promises four lower-case hex digits.
QJsonValue idOrNull(const std::optional<std::uint16_t>& id) {
    return id ? QJsonValue(QString::fromStdString(hexId(*id))) : QJsonValue(QJsonValue::Null);
}

QJsonArray textList(const std::vector<std::string>& items) {
    QJsonArray list;
    for (const std::string& item : items)
        list.append(QString::fromStdString(item));
    return list;
}

// The reply goes through fromLatin1, which maps each byte to one character, so any bytes a device
// sends still give valid JSON text.
QJsonValue probeJson(const std::optional<ProbeAnswer>& probe) {
    if (!probe)
        return QJsonValue::Null;
    return QJsonObject{
        {"answered", probe->answered},
        {"prompt", probe->answered ? textOrNull(std::string(1, probe->prompt)) : QJsonValue::Null},
        {"reply", QString::fromLatin1(probe->reply.data(), qsizetype(probe->reply.size()))}};
}

QJsonObject portJson(const ListedPort& port) {
    const PortFacts& f = port.facts;
    QJsonObject o;
    o["device"] = QString::fromStdString(f.device);
    // A value of zero or less means no COM number maps to the device.
    o["com"] = f.comNumber > 0 ? QJsonValue(f.comNumber) : QJsonValue::Null;
    o["com_variable"] = textOrNull(f.comVariable);
    o["by_id"] = textList(f.byId);
    o["by_path"] = textList(f.byPath);
    o["vid"] = idOrNull(f.vendorId);
    o["pid"] = idOrNull(f.productId);
    o["serial"] = textOrNull(f.serialNumber);
    o["manufacturer"] = textOrNull(f.manufacturer);
    o["product"] = textOrNull(f.product);
    o["accessible"] = f.accessible;
    o["busy"] = f.busy;
    o["probe"] = probeJson(port.probe);
    return o;
}

std::string probeText(const std::optional<ProbeAnswer>& probe) {
    if (!probe)
        return {};
    // Appended to the head line: "  answered #" or "  no answer", and nothing when the port was
    // not probed.
    return probe->answered ? std::string("  answered ") + probe->prompt : "  no answer";
}

} // namespace

std::string portsJson(const std::vector<ListedPort>& ports) {
    QJsonArray list;
    for (const ListedPort& port : ports)
        list.append(portJson(port));
    const QJsonObject document{{"schema", kPortsSchema}, {"ports", list}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented).toStdString();
}

std::string portsTable(const std::vector<ListedPort>& ports) {
    if (ports.empty())
        return "No serial ports found.\n";
    std::string out;
    for (const ListedPort& port : ports) {
        const PortFacts& f = port.facts;
        // A head line reads like "/dev/ttyUSB0  COM3 (ZARVEX_COM3)  " followed by the state and
        // probe text, with "-" in place of COM3 when no number maps to the device.
        out += f.device + "  " + (f.comNumber > 0 ? "COM" + std::to_string(f.comNumber) : "-");
        if (!f.comVariable.empty())
            out += " (" + f.comVariable + ")";
        out += "  " + portStateText(f) + probeText(port.probe) + "\n";
        if (const std::string ids = usbIdText(f); !ids.empty())
            out += "    usb      " + ids + "\n";
        if (!f.serialNumber.empty())
            out += "    serial   " + f.serialNumber + "\n";
        if (const std::string product = productText(f); !product.empty())
            out += "    product  " + product + "\n";
        for (const std::string& link : f.byId)
            out += "    by-id    " + link + "\n";
        for (const std::string& link : f.byPath)
            out += "    by-path  " + link + "\n";
    }
    return out;
}

} // namespace zarvex
