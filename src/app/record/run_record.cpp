#include "app/record/run_record.h"

#include "app/common/version.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSysInfo>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string_view>
#include <unistd.h>

namespace zarvex {

namespace {

QJsonValue text(const std::string& value) {
    return QString::fromStdString(value);
}

QJsonValue textOrNull(const std::optional<std::string>& value) {
    return value ? text(*value) : QJsonValue(QJsonValue::Null);
}

QJsonValue codeOrNull(const std::optional<ErrorCode>& code) {
    return code ? text(std::string(errorCodeId(*code))) : QJsonValue(QJsonValue::Null);
}

QJsonObject loadJson(const LoadEntry& load) {
    QJsonObject o;
    o["raw"] = load.raw;
    o["file"] = text(load.file);
    o["sha256"] = load.sha256.empty() ? QJsonValue(QJsonValue::Null) : text(load.sha256);
    o["size"] = double(load.size);
    o["checksum"] = textOrNull(load.checksum);
    o["address"] = textOrNull(load.address);
    o["version"] = textOrNull(load.version);
    o["header"] = textOrNull(load.header);
    o["bytes_sent"] = double(load.bytesSent);
    o["seconds"] = load.seconds;
    o["bytes_per_s"] = load.seconds > 0 ? double(load.bytesSent) / load.seconds : 0.0;
    o["result"] = text(load.result);
    o["error_code"] = codeOrNull(load.errorCode);
    o["message"] = textOrNull(load.message);
    return o;
}

QJsonValue bundleJson(const std::optional<BundleEntry>& bundle) {
    if (!bundle)
        return QJsonValue::Null;
    return QJsonObject{{"path", text(bundle->path)},
                       {"sha256", text(bundle->sha256)},
                       {"label", textOrNull(bundle->label)},
                       {"signed", bundle->signedBundle},
                       {"signature_verified", bundle->signatureVerified},
                       {"key_fingerprint", textOrNull(bundle->keyFingerprint)}};
}

QJsonValue linkJson(const std::optional<LinkEntry>& link) {
    if (!link)
        return QJsonValue::Null;
    QJsonObject o;
    if (link->simulated) {
        o["kind"] = "sim";
        o["port"] = text(link->port);
        o["baud"] = link->baud;
    } else if (link->tcp) {
        o["kind"] = "tcp";
        o["host"] = text(link->host);
        o["port"] = link->tcpPort;
    } else if (link->remote) {
        o["kind"] = "rfc2217";
        o["host"] = text(link->host);
        o["port"] = link->tcpPort;
        o["baud"] = link->baud;
    } else {
        o["kind"] = "serial";
        o["port"] = text(link->port);
        o["device"] = link->device.empty() ? QJsonValue(QJsonValue::Null) : text(link->device);
        o["baud"] = link->baud;
    }
    return o;
}

QJsonArray listJson(const RunRecord& r, int which) {
    QJsonArray list;
    if (which == 0)
        for (const LoadEntry& load : r.loads)
            list.append(loadJson(load));
    if (which == 1)
        for (const MessageEntry& m : r.messages)
            list.append(QJsonObject{{"at", text(m.at)}, {"level", text(m.level)}, {"text", text(m.text)}});
    if (which == 2)
        for (const QuestionEntry& q : r.questions)
            list.append(QJsonObject{{"text", text(q.text)}, {"answer", text(q.answer)}});
    if (which == 3)
        for (const ReconnectEntry& c : r.reconnects)
            list.append(QJsonObject{{"at", text(c.at)}, {"after_s", c.afterS}, {"device", text(c.device)}});
    return list;
}

QJsonValue processJson(const std::optional<ProcessEntry>& process) {
    if (!process)
        return QJsonValue::Null;
    return QJsonObject{
        {"host", text(process->host)},
        {"pid", double(process->pid)},
        {"boot_id", process->bootId.empty() ? QJsonValue(QJsonValue::Null) : text(process->bootId)}};
}

QJsonObject unitJson(const RunRecord& r) {
    QJsonArray queries;
    for (const QueryEntry& q : r.queries)
        queries.append(QJsonObject{{"query", text(q.query)}, {"reply", text(q.reply)}, {"at", text(q.at)}});
    QJsonObject data;
    for (const auto& [pool, recorded] : r.unitData)
        data.insert(QString::fromStdString(pool), text(recorded));
    QJsonArray sent;
    for (const std::string& pool : r.unitDataSent)
        sent.append(text(pool));
    return QJsonObject{{"id", textOrNull(r.unitId)},
                       {"last_reply", textOrNull(r.lastReply)},
                       {"queries", queries},
                       {"data", data},
                       {"data_sent", sent}};
}

} // namespace

QJsonValue errorPlaceJson(const std::optional<ErrorPlace>& place) {
    if (!place)
        return QJsonValue::Null;
    return QJsonObject{{"file", text(place->file)}, {"line", place->line}, {"command", text(place->command)}};
}

const char* resultName(RunResult result) {
    switch (result) {
    case RunResult::Ok:
        return "ok";
    case RunResult::Failed:
        return "failed";
    case RunResult::NoUnit:
        return "no-unit";
    case RunResult::LinkLost:
        return "link-lost";
    case RunResult::Interrupted:
        return "interrupted";
    case RunResult::Usage:
        return "usage";
    case RunResult::Refused:
        return "refused";
    case RunResult::Running:
        return "running";
    }
    return "failed";
}

int exitCodeFor(RunResult result, int signal) {
    switch (result) {
    case RunResult::Ok:
        return 0;
    case RunResult::Failed:
        return 1;
    case RunResult::Usage:
        return 2;
    case RunResult::NoUnit:
        return 3;
    case RunResult::LinkLost:
        return 4;
    case RunResult::Interrupted:
        return 128 + (signal > 0 ? signal : SIGINT);
    case RunResult::Refused:
        return 5;
    case RunResult::Running:
        return 0; // not written: the record's exit_code is null until the run ends
    }
    return 1;
}

QJsonObject recordObject(const RunRecord& r) {
    QJsonObject o;
    o["schema"] = kResultSchema;
    o["run_id"] = text(r.runId);
    o["result"] = resultName(r.result);
    o["exit_code"] = r.result == RunResult::Running ? QJsonValue(QJsonValue::Null) : QJsonValue(r.exitCode);
    o["error_code"] = codeOrNull(r.errorCode);
    o["zarvex_version"] = text(zarvexVersion());
    o["started_at"] = text(r.startedAt);
    o["ended_at"] = text(r.endedAt);
    o["duration_s"] = r.durationS;
    o["simulated"] = r.simulated;
    o["waits"] = text(r.waits);
    o["estimated_duration_s"] = r.estimatedDurationS ? QJsonValue(*r.estimatedDurationS) : QJsonValue::Null;
    o["script"] = QJsonObject{{"path", text(r.scriptPath)}, {"sha256", textOrNull(r.scriptSha256)}};
    o["bundle"] = bundleJson(r.bundle);
    o["link"] = linkJson(r.link);
    o["unit"] = unitJson(r);
    o["loads"] = listJson(r, 0);
    o["messages"] = listJson(r, 1);
    o["questions"] = listJson(r, 2);
    o["reconnects"] = listJson(r, 3);
    o["transcript"] = textOrNull(r.transcriptPath);
    o["process"] = processJson(r.process);
    o["error"] = textOrNull(r.error);
    o["error_at"] = errorPlaceJson(r.errorAt);
    return o;
}

std::string recordJson(const RunRecord& r) {
    return QJsonDocument(recordObject(r)).toJson(QJsonDocument::Indented).toStdString();
}

std::string utcStamp(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

std::string utcStampMs(std::int64_t msSinceEpoch) {
    constexpr std::int64_t kMsPerSecond = 1000;
    std::int64_t second = msSinceEpoch / kMsPerSecond;
    std::int64_t ms = msSinceEpoch % kMsPerSecond;
    if (ms < 0) { // before 1970: the second below, and what is left of it
        --second;
        ms += kMsPerSecond;
    }
    thread_local std::int64_t keptSecond = std::numeric_limits<std::int64_t>::min();
    thread_local std::array<char, 32> kept{}; // "2026-12-12T19:05:38"
    if (second != keptSecond) {
        const std::time_t t = std::time_t(second);
        std::tm parts{};
        // Years of other than four digits are written as Qt writes them.
        const bool fourDigits =
            ::gmtime_r(&t, &parts) != nullptr && parts.tm_year + 1900 >= 1000 && parts.tm_year + 1900 <= 9999;
        if (!fourDigits || std::strftime(kept.data(), kept.size(), "%Y-%m-%dT%H:%M:%S", &parts) == 0)
            return utcStamp(QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC));
        keptSecond = second;
    }
    std::array<char, 48> text{};
    std::snprintf(text.data(), text.size(), "%s.%03dZ", kept.data(), int(ms));
    return text.data();
}

std::string utcNow() {
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    return utcStampMs(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count());
}

ProcessEntry thisProcess() {
    static const std::string bootId = [] {
        QFile file("/proc/sys/kernel/random/boot_id");
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toStdString() : std::string();
    }();
    return {QSysInfo::machineHostName().toStdString(), std::int64_t(::getpid()), bootId};
}

std::optional<std::string> fileSha256(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return hash.result().toHex().toStdString();
}

} // namespace zarvex
