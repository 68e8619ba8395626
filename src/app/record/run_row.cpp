/*
 * Turns a run into the row the results database stores, by two routes that fill the same fields:
 * runRowFromRecord reads a record's JSON and runRowOf reads the typed RunRecord. Both take station
 * and port from RunPlace when given, else this host's name and the link's port text. Both look up
 * the USB serial number of the device, take the first error message when the record has no error
 * of its own, keep the whole record as compact JSON and add one LoadRow per load.
 */
#include "app/record/run_row.h"

#include "link/tcp_endpoint.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSerialPortInfo>
#include <QSysInfo>
#include <QUuid>

namespace zarvex {

namespace {

// Only a JSON string gives text; null, a missing key or a number all give nullopt, while an empty
// string stays a value.
std::optional<std::string> textOrNull(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return value.toString().toStdString();
}

// The port text of the link, an IPv6 address in brackets as a port text has it.
std::string portOf(const QJsonObject& link) {
    // For a tcp or rfc2217 link, host and port are joined by TcpEndpoint::text behind the kind's
    // scheme; any other kind gives the stored port text, which is empty when the key is missing.
    const QString kind = link.value("kind").toString();
    if (kind == "tcp" || kind == "rfc2217")
        return kind.toStdString() + "://" +
               TcpEndpoint{link.value("host").toString().toStdString(), link.value("port").toInt()}.text();
    return link.value("port").toString().toStdString();
}

LoadRow loadRowOf(const QJsonObject& load) {
    LoadRow row;
    row.file = load.value("file").toString().toStdString();
    row.sha256 = textOrNull(load.value("sha256"));
    // JSON numbers are read as doubles and cast; a missing size or bytes_sent gives 0.
    row.size = std::int64_t(load.value("size").toDouble());
    row.checksum = textOrNull(load.value("checksum"));
    row.bytesSent = std::int64_t(load.value("bytes_sent").toDouble());
    row.result = load.value("result").toString().toStdString();
    row.version = textOrNull(load.value("version"));
    return row;
}

// The link as a port text: tcp:// and rfc2217:// with the endpoint, else the port given.
std::string portOf(const LinkEntry& link) {
    // A simulated link returns its port text before tcp or remote are looked at, as does a plain
    // serial link.
    if (link.simulated || (!link.tcp && !link.remote))
        return link.port;
    return std::string(link.tcp ? "tcp" : "rfc2217") + "://" + TcpEndpoint{link.host, link.tcpPort}.text();
}

std::optional<std::string> nonEmpty(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional(text);
}

std::string compact(const QJsonObject& record) {
    return QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString();
}

// The first error message, where a record has no error of its own.
template <typename Messages, typename LevelOf, typename TextOf>
std::optional<std::string> firstError(const Messages& messages, LevelOf level, TextOf text) {
    for (const auto& message : messages)
        if (level(message) == "error")
            return text(message);
    return std::nullopt;
}

} // namespace

std::string hostName() {
    return QSysInfo::machineHostName().toStdString();
}

std::optional<std::string> usbSerialOf(const std::string& device) {
    if (device.empty())
        return std::nullopt;
    // The device may be any name of it, such as a symlink; canonicalFilePath resolves it and is
    // empty when the path does not exist, which ends the lookup before QSerialPortInfo is asked.
    const QString canonical = QFileInfo(QString::fromStdString(device)).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    const QString serial = QSerialPortInfo(canonical).serialNumber();
    if (serial.isEmpty())
        return std::nullopt;
    return serial.toStdString();
}

std::optional<std::string> UsbSerialNumbers::of(const std::string& device) {
    // A device without a serial number is cached too, as nullopt, so it is not asked about again.
    auto at = known_.find(device);
    if (at == known_.end())
        at = known_.emplace(device, usbSerialOf(device)).first;
    return at->second;
}

RunRow runRowFromRecord(const QJsonObject& record, const RunPlace& place, UsbSerialNumbers* serials) {
    RunRow row;
    // The run's own id is its key; a record from before run ids gets one of its own.
    row.runId = record.value("run_id").toString().toStdString();
    if (row.runId.empty())
        row.runId = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    row.station = place.station.empty() ? hostName() : place.station;
    row.slot = place.slot;
    const QJsonObject link = record.value("link").toObject();
    row.port = place.port.empty() ? portOf(link) : place.port;
    row.device = textOrNull(link.value("device"));
    // The serial number is looked up only when the link names a device, through the cache when the
    // caller passes one.
    if (row.device)
        row.serial = serials ? serials->of(*row.device) : usbSerialOf(*row.device);
    row.startedAt = record.value("started_at").toString().toStdString();
    row.endedAt = record.value("ended_at").toString().toStdString();
    row.durationS = record.value("duration_s").toDouble();
    const QJsonObject script = record.value("script").toObject();
    row.scriptPath = script.value("path").toString().toStdString();
    row.scriptSha256 = textOrNull(script.value("sha256"));
    const QJsonObject unit = record.value("unit").toObject();
    row.lastReply = textOrNull(unit.value("last_reply"));
    row.unitId = textOrNull(unit.value("id"));
    const QJsonObject bundle = record.value("bundle").toObject();
    row.bundleSha256 = textOrNull(bundle.value("sha256"));
    row.bundleLabel = textOrNull(bundle.value("label"));
    // A record without a result string reads as failed, and one without an integral exit code as
    // 1.
    row.result = record.value("result").toString("failed").toStdString();
    row.exitCode = record.value("exit_code").toInt(1);
    row.error = textOrNull(record.value("error"));
    // When error is absent or not a string, the first message at level error stands in for it;
    // with none, error stays nullopt.
    if (!row.error)
        row.error = firstError(
            record.value("messages").toArray(),
            [](const QJsonValue& m) { return m.toObject().value("level").toString().toStdString(); },
            [](const QJsonValue& m) { return m.toObject().value("text").toString().toStdString(); });
    row.errorCode = textOrNull(record.value("error_code"));
    row.waits = textOrNull(record.value("waits"));
    // The row keeps the record as it was read, compacted, not rebuilt from the fields above.
    row.record = compact(record);
    row.runFolder = place.folder;
    for (const QJsonValue& load : record.value("loads").toArray())
        row.loads.push_back(loadRowOf(load.toObject()));
    return row;
}

RunRow runRowOf(const RunRecord& record, const RunPlace& place) {
    RunRow row;
    row.runId = record.runId;
    row.station = place.station.empty() ? hostName() : place.station;
    row.slot = place.slot;
    const LinkEntry link = record.link.value_or(LinkEntry{});
    row.port = place.port.empty() ? portOf(link) : place.port;
    // Only a serial link contributes a device; tcp, remote and simulated links give none, and so
    // does an empty device path.
    const bool serial = record.link && !link.tcp && !link.remote && !link.simulated;
    row.device = serial ? nonEmpty(link.device) : std::nullopt;
    // Unlike runRowFromRecord, this route always asks the system directly, with no cache.
    row.serial = row.device ? usbSerialOf(*row.device) : std::nullopt;
    row.startedAt = record.startedAt;
    row.endedAt = record.endedAt;
    row.durationS = record.durationS;
    row.scriptPath = record.scriptPath;
    row.scriptSha256 = record.scriptSha256;
    row.lastReply = record.lastReply;
    row.unitId = record.unitId;
    if (record.bundle) {
        row.bundleSha256 = record.bundle->sha256;
        row.bundleLabel = record.bundle->label;
    }
    row.result = resultName(record.result);
    row.exitCode = record.exitCode;
    row.error = record.error;
    if (!row.error)
        row.error = firstError(
            record.messages, [](const MessageEntry& m) { return m.level; },
            [](const MessageEntry& m) { return m.text; });
    // The code is stored by its id text, the form the JSON route reads from error_code.
    if (record.errorCode)
        row.errorCode = std::string(errorCodeId(*record.errorCode));
    row.waits = record.waits;
    // The JSON comes from recordObject, so the stored text has the shape a record file has.
    row.record = compact(recordObject(record));
    row.runFolder = place.folder;
    for (const LoadEntry& load : record.loads)
        row.loads.push_back({load.file, nonEmpty(load.sha256), load.size, load.checksum, load.bytesSent,
                             load.result, load.version});
    return row;
}

} // namespace zarvex
