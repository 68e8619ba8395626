/*
 * Builds the database row of one run from its JSON record and the place it ran at. The record's
 * fields are copied one by one. The link object supplies the port text and the device, and the
 * device, if there is one, leads to the USB serial number. Each entry of "loads" becomes a
 * LoadRow. Station and port come from the RunPlace when it names them, and from the host and the
 * record otherwise.
 */
#include "app/database/run_row.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QSerialPortInfo>
#include <QSysInfo>
#include <QUuid>

namespace zarvex {

namespace {

// Any value that is not a string, null or missing included, gives nullopt, so its column is
// written as null rather than as empty text.
std::optional<std::string> textOrNull(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return value.toString().toStdString();
}

std::string portOf(const QJsonObject& link) {
    const QString kind = link.value("kind").toString();
    if (kind == "tcp")
        return "tcp://" + link.value("host").toString().toStdString() + ":" +
               std::to_string(link.value("port").toInt());
    if (kind == "rfc2217") {
        const std::string host = link.value("host").toString().toStdString();
        // A colon in the host is taken as an IPv6 address, which is bracketed so the colon before
        // the port stays unambiguous.
        const bool ipv6 = host.find(':') != std::string::npos;
        return "rfc2217://" + (ipv6 ? "[" + host + "]" : host) + ":" +
               std::to_string(link.value("port").toInt());
    }
    return link.value("port").toString().toStdString();
}

LoadRow loadRowOf(const QJsonObject& load) {
    LoadRow row;
    row.file = load.value("file").toString().toStdString();
    row.sha256 = textOrNull(load.value("sha256"));
    // JSON numbers are read as doubles and then truncated; a missing size or byte count reads as
    // 0.
    row.size = std::int64_t(load.value("size").toDouble());
    row.checksum = textOrNull(load.value("checksum"));
    row.bytesSent = std::int64_t(load.value("bytes_sent").toDouble());
    row.result = load.value("result").toString().toStdString();
    return row;
}

} // namespace

std::string hostName() {
    return QSysInfo::machineHostName().toStdString();
}

// Links are resolved first, so a by-id path reaches the real device node. canonicalFilePath is
// empty when the path does not exist, and then the result is nullopt.
std::optional<std::string> usbSerialOf(const std::string& device) {
    if (device.empty())
        return std::nullopt;
    const QString canonical = QFileInfo(QString::fromStdString(device)).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    const QString serial = QSerialPortInfo(canonical).serialNumber();
    if (serial.isEmpty())
        return std::nullopt;
    return serial.toStdString();
}

RunRow runRowFromRecord(const QJsonObject& record, const RunPlace& place) {
    RunRow row;
    // Each call draws a fresh random id, so converting the same record twice gives two distinct
    // runs.
    row.runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    row.station = place.station.empty() ? hostName() : place.station;
    row.slot = place.slot;
    const QJsonObject link = record.value("link").toObject();
    row.port = place.port.empty() ? portOf(link) : place.port;
    row.device = textOrNull(link.value("device"));
    row.serial = row.device ? usbSerialOf(*row.device) : std::nullopt;
    row.startedAt = record.value("started_at").toString().toStdString();
    row.endedAt = record.value("ended_at").toString().toStdString();
    row.durationS = record.value("duration_s").toDouble();
    const QJsonObject script = record.value("script").toObject();
    row.scriptPath = script.value("path").toString().toStdString();
    row.scriptSha256 = textOrNull(script.value("sha256"));
    row.lastReply = textOrNull(record.value("unit").toObject().value("last_reply"));
    // A record without "result" or "exit_code" counts as a failure: "failed" and exit code 1.
    row.result = record.value("result").toString("failed").toStdString();
    row.exitCode = record.value("exit_code").toInt(1);
    row.error = textOrNull(record.value("error"));
    // An explicit "error" wins. Otherwise the text of the first message at level "error" is taken,
    // and later ones are skipped once row.error is set.
    for (const QJsonValue& message : record.value("messages").toArray())
        if (!row.error && message.toObject().value("level").toString() == "error")
            row.error = textOrNull(message.toObject().value("text"));
    for (const QJsonValue& load : record.value("loads").toArray())
        row.loads.push_back(loadRowOf(load.toObject()));
    return row;
}

} // namespace zarvex
