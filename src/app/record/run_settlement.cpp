/*
 * Decides whether a record still marked running belongs to a live process and, when it does not,
 * rewrites it as interrupted. checkRunning compares the record's process entry with this process:
 * another host or a missing entry is Unknown, while a different boot id or a pid that is absent, a
 * zombie or this process itself is Gone. settledRecord fills in the end fields from the last sign
 * of life, the later change time of the record file and its transcript. settleIfGone ties these
 * together and writes the settled record back to its path.
 */
#include "app/record/run_settlement.h"

#include "app/common/atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <sys/types.h>

namespace zarvex {

namespace {

// What a shell reports for a process that SIGKILL ended: a process that leaves its record
// unfinished was ended by nothing it could catch.
constexpr int kDiedExitCode = 128 + SIGKILL;

// A zombie has ended: it only waits for its parent to read its status.
bool zombie(std::int64_t pid) {
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name in parentheses may itself hold ')' or spaces, so the state is found after
    // the last ')', two characters on past the space.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size())
        return false;
    const char state = text.at(close + 2);
    return state == 'Z' || state == 'X';
}

bool processThere(std::int64_t pid) {
    // Signal 0 only probes; EPERM means the pid exists under another user, so it counts as there,
    // while any other failure means no such process.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    return !zombie(pid);
}

} // namespace

RunningCheck checkRunning(const QJsonObject& record, const ProcessEntry& here) {
    if (record.value("result").toString() != "running")
        return {};
    const QJsonObject process = record.value("process").toObject();
    const std::string host = process.value("host").toString().toStdString();
    const std::int64_t pid = process.value("pid").toInteger();
    const std::string bootId = process.value("boot_id").toString().toStdString();
    if (host.empty() || pid <= 0)
        return {RunLiveness::Unknown, "its record names no process"};
    const std::string who = "pid " + std::to_string(pid) + " on " + host;
    if (host != here.host)
        return {RunLiveness::Unknown, "it runs as " + who + ", which cannot be looked at from this host"};
    // Boot ids decide only when both are known; an empty one on either side falls through to the
    // pid check.
    if (!bootId.empty() && !here.bootId.empty() && bootId != here.bootId)
        return {RunLiveness::Gone,
                "its process (" + who + ") did not finish its record: " + host + " has been restarted since"};
    // This process holds the recorded pid, so the recorded process cannot still be running under
    // it.
    if (pid == here.pid || !processThere(pid))
        return {RunLiveness::Gone, "its process (" + who + ") ended without finishing its record"};
    return {RunLiveness::Alive, "its process (" + who + ") is still running"};
}

QJsonObject settledRecord(const QJsonObject& record, const std::string& why, const QDateTime& lastSeen) {
    QJsonObject o = record;
    const QString reason = QString::fromStdString(why);
    const QDateTime started = QDateTime::fromString(record.value("started_at").toString(), Qt::ISODateWithMs);
    o["result"] = resultName(RunResult::Interrupted);
    o["exit_code"] = kDiedExitCode;
    o["error_code"] = QString::fromUtf8(errorCodeId(ErrorCode::ProcessDied));
    o["error"] = reason;
    o["error_at"] = QJsonValue::Null;
    o["ended_at"] = QString::fromStdString(utcStamp(lastSeen));
    // The duration runs from started_at to the last sign of life, never below 0: started
    // 10:00:00.000 and last seen 10:02:30.500 gives 150.5 s; an unparsable start gives 0.
    o["duration_s"] = started.isValid() ? std::max(0.0, double(started.msecsTo(lastSeen)) / 1000.0) : 0.0;
    QJsonArray messages = o.value("messages").toArray();
    // The reason is also added as an error message, so a reader of the messages alone sees why the
    // run ended.
    messages.append(QJsonObject{
        {"at", QString::fromStdString(utcStamp(lastSeen))}, {"level", "error"}, {"text", reason}});
    o["messages"] = messages;
    return o;
}

QDateTime lastSignOfLife(const QString& path, const QJsonObject& record) {
    QDateTime last = QFileInfo(path).lastModified().toUTC();
    const QString transcript = record.value("transcript").toString();
    if (!transcript.isEmpty()) {
        const QFileInfo info(transcript);
        // An existing transcript can only move the time later, never earlier.
        if (info.exists())
            last = std::max(last, info.lastModified().toUTC());
    }
    return last;
}

SettleOutcome settleIfGone(const QString& path, QJsonObject& record) {
    const RunningCheck check = checkRunning(record, thisProcess());
    switch (check.liveness) {
    case RunLiveness::Finished:
        return {};
    case RunLiveness::Alive:
    case RunLiveness::Unknown:
        return {Settlement::StillRunning, check.why};
    case RunLiveness::Gone:
        break;
    }
    record = settledRecord(record, check.why, lastSignOfLife(path, record));
    // A file that cannot be rewritten is settled the same way by the next import.
    QString ignored;
    writeFileAtomically(path, QJsonDocument(record).toJson(QJsonDocument::Indented), ignored);
    return {Settlement::Settled, check.why};
}

} // namespace zarvex
